/*
 * Rebuilds a target from a source and a patch, stopping at the first check that fails. After the
 * marker and patch checksum pass, Reader supplies the header numbers and then the commands, each
 * of which appends to the target. The last twelve bytes hold the source, target and patch
 * checksums in that order, so the reader ends before them.
 */
#include "bps_reference.hpp"

namespace zvtest {

namespace {

// Signed and 128 bits wide, so sums of 64-bit numbers cannot wrap and an offset below zero shows
// as negative.
__extension__ typedef __int128 Wide;

using zv::PatchError;

std::uint32_t le32_at(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 |
         std::uint32_t{bytes[at + 2]} << 16 | std::uint32_t{bytes[at + 3]} << 24;
}

// Reads the patch from `pos` up to `end`, one byte at a time.
struct Reader {
  const std::vector<std::uint8_t>& bytes;
  std::size_t pos;
  std::size_t end;

  // Seven bits a byte, lowest first; the high bit marks the last byte. Each further byte also adds
  // its own shift, so 00 80 gives 0 + 128 + 0 = 128. Returns false when the bytes run out or the
  // value passes 64 bits.
  bool number(Wide& value) {
    value = 0;
    Wide shift = 1;
    while (pos < end) {
      const std::uint8_t x = bytes[pos++];
      value += (x & 0x7F) * shift;
      if (value > Wide{UINT64_MAX}) return false;
      if (x & 0x80) return true;
      shift <<= 7;
      value += shift;
      if (value > Wide{UINT64_MAX}) return false;
    }
    return false;
  }
};

ReferencePatchResult failed(PatchError error) {
  ReferencePatchResult r;
  r.error = error;
  return r;
}

}  // namespace

std::uint32_t reference_crc32(const std::vector<std::uint8_t>& bytes, std::size_t count) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < count; ++i) {
    c ^= bytes[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ ((c & 1u) ? 0xEDB88320u : 0u);
  }
  return ~c;
}

ReferencePatchResult reference_apply(const std::vector<std::uint8_t>& source,
                                     const std::vector<std::uint8_t>& patch,
                                     std::uint64_t max_target_size) {
  const std::size_t size = patch.size();
  // Four marker bytes and twelve checksum bytes are the least; with fewer, the reader's end would
  // fall before its start.
  if (size < 16) return failed(PatchError::kTooShort);
  if (patch[0] != 'B' || patch[1] != 'P' || patch[2] != 'S' || patch[3] != '1') {
    return failed(PatchError::kBadMagic);
  }
  if (reference_crc32(patch, size - 4) != le32_at(patch, size - 4)) {
    return failed(PatchError::kPatchCrcMismatch);
  }
  Reader in{patch, 4, size - 12};
  Wide source_size = 0, target_size = 0, metadata_size = 0;
  if (!in.number(source_size) || !in.number(target_size) || !in.number(metadata_size) ||
      metadata_size > Wide(in.end - in.pos)) {
    return failed(PatchError::kBadHeader);
  }
  ReferencePatchResult r;
  for (Wide i = 0; i < metadata_size; ++i) r.metadata.push_back(patch[in.pos++]);
  if (source_size != Wide(source.size())) return failed(PatchError::kSourceSizeMismatch);
  if (reference_crc32(source, source.size()) != le32_at(patch, size - 12)) {
    return failed(PatchError::kSourceCrcMismatch);
  }
  if (target_size > Wide(max_target_size)) return failed(PatchError::kTargetTooLarge);

  std::vector<std::uint8_t>& t = r.target;
  Wide source_rel = 0, target_rel = 0;
  while (in.pos < in.end) {
    Wide word = 0;
    if (!in.number(word)) return failed(PatchError::kTruncatedAction);
    // The low two bits pick the command and the rest is the length less one: 13 gives command 1,
    // length 4.
    const int command = static_cast<int>(word & 3);
    const Wide length = (word >> 2) + 1;
    // Tested before anything is appended, so a huge length cannot grow the target past
    // max_target_size.
    if (Wide(t.size()) + length > target_size) return failed(PatchError::kTargetOverrun);
    ++r.actions[command];
    if (command == 0) {
      if (Wide(t.size()) + length > Wide(source.size())) {
        return failed(PatchError::kSourceOutOfRange);
      }
      for (Wide i = 0; i < length; ++i) t.push_back(source[t.size()]);
    } else if (command == 1) {
      for (Wide i = 0; i < length; ++i) {
        if (in.pos == in.end) return failed(PatchError::kTruncatedAction);
        t.push_back(patch[in.pos++]);
        ++r.carried_bytes;
      }
    } else {
      Wide change = 0;
      if (!in.number(change)) return failed(PatchError::kTruncatedAction);
      // The low bit is the sign: 4 moves by +2, 5 by -2.
      const Wide delta = (change & 1) ? -(change >> 1) : (change >> 1);
      if (command == 2) {
        source_rel += delta;
        if (source_rel < 0 || source_rel + length > Wide(source.size())) {
          return failed(PatchError::kSourceOutOfRange);
        }
        for (Wide i = 0; i < length; ++i) {
          t.push_back(source[static_cast<std::size_t>(source_rel)]);
          ++source_rel;
        }
      } else {
        target_rel += delta;
        // Only the start must exist already, since the run may read bytes it has just appended:
        // length 3 from a one-byte target repeats that byte three times.
        if (target_rel < 0 || target_rel >= Wide(t.size())) {
          return failed(PatchError::kTargetOutOfRange);
        }
        for (Wide i = 0; i < length; ++i) {
          t.push_back(t[static_cast<std::size_t>(target_rel)]);
          ++target_rel;
        }
      }
    }
  }
  if (Wide(t.size()) != target_size) return failed(PatchError::kTargetIncomplete);
  if (reference_crc32(t, t.size()) != le32_at(patch, size - 8)) {
    // Set on r, not through failed, so the caller still gets the target, metadata and counts.
    r.error = PatchError::kTargetCrcMismatch;
  }
  return r;
}

}  // namespace zvtest
