/*
 * Applies a BPS patch to a source held in memory, and holds the variable-length number coding used
 * by its header and actions. apply_patch checks the input from the outside in: magic, the patch's
 * own checksum, header numbers, source size and checksum, target limit. An ActionRunner then plays
 * the actions into the result's target, and the size and checksum of what was built decide whether
 * it is returned. A failed check becomes a PatchResult made by refuse(), and a partly built target
 * is dropped with the local result.
 */
#include "bps.hpp"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "crc32.hpp"

namespace zv {

// Seven bits go into each byte, the lowest first, and the high bit marks the last byte. Zero still
// takes one byte, 0x80.
void write_patch_number(std::vector<std::uint8_t>& out, std::uint64_t value) {
  for (;;) {
    const auto low = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
    if (value == 0) {
      out.push_back(static_cast<std::uint8_t>(0x80 | low));
      return;
    }
    out.push_back(low);
    // A further byte already says that the rest is at least 1, so one is taken off and no number
    // has two encodings: 127 is FF, 128 is 00 80, and two bytes reach up to 16511 (7F FF).
    value -= 1;
  }
}

// On success `pos` stands just past the number. On failure it has moved over the bytes tried and
// `value` is untouched, so a caller that wants to explain the failure must keep the starting
// offset itself.
bool read_patch_number(std::span<const std::uint8_t> bytes, std::size_t& pos,
                       std::uint64_t& value) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t result = 0;
  std::uint64_t shift = 1;
  for (;;) {
    if (pos >= bytes.size()) return false;
    const std::uint8_t x = bytes[pos++];
    const std::uint64_t digit = x & 0x7Fu;
    // Dividing the room left avoids computing result + digit * shift, which could wrap before it
    // was compared.
    if (digit > (kMax - result) / shift) return false;
    result += digit * shift;
    if ((x & 0x80) != 0) {
      value = result;
      return true;
    }
    // A value that needs a shift beyond 2^63 is at least 2^70.
    if (shift > (kMax >> 7)) return false;
    shift <<= 7;
    if (shift > kMax - result) return false;
    // Gives back the one that write_patch_number took off for a further byte: in 00 80 the first
    // byte gives 0, this adds 128, and the last byte adds 0.
    result += shift;
  }
}

namespace {

// ---------------------------------------------------------------- applying

std::uint32_t load_le32(const std::uint8_t* p) {
  // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
  // shifted into the sign bit.
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

std::string hex32(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}

std::string at_offset(std::size_t offset) {
  // The longest text is 29 characters, 16 hex digits and the terminator, 46 bytes in all.
  char text[64];
  std::snprintf(text, sizeof text, "the action at patch offset 0x%llX",
                static_cast<unsigned long long>(offset));
  return text;
}

PatchResult refuse(PatchError error, std::string message) {
  PatchResult result;
  result.error = error;
  result.message = std::move(message);
  return result;
}

// Why the number at `bytes`[`from`] could not be read: it runs past the end
// of `bytes` (no byte with the end bit), or it is too long for 64 bits.
bool number_runs_past_end(std::span<const std::uint8_t> bytes, std::size_t from) {
  // A byte with the end bit at or after `from` would have stopped the reader before the end of the
  // bytes, so the failure must then have been the 64-bit limit. The clamp keeps the start iterator
  // within the span.
  return std::none_of(bytes.begin() + static_cast<std::ptrdiff_t>(std::min(from, bytes.size())), bytes.end(),
                      [](std::uint8_t b) { return (b & 0x80) != 0; });
}

// Carries out the actions, which run from the offset given to run() to the end
// of `actions` (the patch before its checksums), into `target`.
class ActionRunner {
 public:
  // `target` grows up to `target_size` bytes as the actions write it.
  ActionRunner(std::span<const std::uint8_t> source, std::span<const std::uint8_t> actions,
               std::vector<std::uint8_t>& target, std::size_t target_size)
      : source_(source), actions_(actions), target_(target), target_size_(target_size) {}

  // kNone when every action was carried out; otherwise the first refusal.
  PatchResult run(std::size_t pos) {
    while (pos < actions_.size()) {
      const std::size_t at = pos;
      std::uint64_t word = 0;
      // Both offsets are `at`, because the action's first number begins where the action does.
      if (!read_patch_number(actions_, pos, word)) return bad_number(at, at);
      const auto action = static_cast<PatchAction>(word & 3);
      // The low two bits choose the action and the rest is the length less one, so no action is
      // empty: word 14 gives action value 2 and length 4.
      const std::uint64_t length = (word >> 2) + 1;
      // out_ never exceeds target_size_, so the subtraction cannot wrap. Passing this test also
      // means that the length fits a size_t.
      if (length > target_size_ - out_) {
        return refuse(PatchError::kTargetOverrun, at_offset(at) + " writes past the end of the " +
                                                      std::to_string(target_size_) +
                                                      "-byte target");
      }
      const auto n = static_cast<std::size_t>(length);
      // Growing may move the storage, so the copies below take target_.data() only afterwards. If
      // the action is then refused, the target is longer than out_, which counts finished actions
      // only.
      target_.resize(out_ + n);
      switch (action) {
        case PatchAction::kSourceRead:
          // Reads the source at the output's own offset and leaves source_rel_ alone. Testing n
          // first keeps source_.size() - n from wrapping.
          if (n > source_.size() || out_ > source_.size() - n) return outside_source(at);
          std::memcpy(target_.data() + out_, source_.data() + out_, n);
          break;
        case PatchAction::kTargetRead:
          if (n > actions_.size() - pos) return cut_short(at);
          std::memcpy(target_.data() + out_, actions_.data() + pos, n);
          pos += n;
          break;
        case PatchAction::kSourceCopy: {
          std::uint64_t change = 0;
          // The start of this second number is kept for bad_number: a search from `at` would meet
          // the end bit of the first number and always report a number too long.
          if (const std::size_t number = pos; !read_patch_number(actions_, pos, change)) return bad_number(at, number);
          if (!move_offset(source_rel_, change, source_.size()) ||
              n > source_.size() - source_rel_) {
            return outside_source(at);
          }
          std::memcpy(target_.data() + out_, source_.data() + source_rel_, n);
          // The offset stays just past the bytes copied, and the next source copy's signed change
          // counts from there.
          source_rel_ += n;
          break;
        }
        case PatchAction::kTargetCopy: {
          std::uint64_t change = 0;
          if (const std::size_t number = pos; !read_patch_number(actions_, pos, change)) return bad_number(at, number);
          // At least one byte must already be written; the rest follow as they are.
          if (!move_offset(target_rel_, change, out_) || target_rel_ == out_) {
            return refuse(PatchError::kTargetOutOfRange,
                          at_offset(at) + " copies from output not yet written");
          }
          copy_within_target(target_rel_, n);
          target_rel_ += n;
          break;
        }
      }
      out_ += n;
    }
    return {};
  }

  std::size_t written() const { return out_; }

 private:
  // Applies the signed change (low bit the sign) to `offset`; false when the
  // result would fall below 0 or beyond `limit`.
  static bool move_offset(std::size_t& offset, std::uint64_t change, std::size_t limit) {
    // With the sign in the low bit, 6 moves forward by 3 and 7 moves back by 3. Callers keep
    // offset <= limit, so limit - offset cannot wrap, and a refused change leaves the offset as it
    // was.
    const std::uint64_t magnitude = change >> 1;
    if ((change & 1) != 0) {
      if (magnitude > offset) return false;
      offset -= static_cast<std::size_t>(magnitude);
    } else {
      if (magnitude > limit - offset) return false;
      offset += static_cast<std::size_t>(magnitude);
    }
    return true;
  }

  // The output from `from` on, `n` bytes long, as if copied one byte at a
  // time: a copy that overlaps its own output repeats the bytes between.
  void copy_within_target(std::size_t from, std::size_t n) {
    std::uint8_t* t = target_.data();
    std::size_t to = out_;
    const std::size_t end = out_ + n;
    while (to < end) {
      // [from, to) repeats with the copy's period, and to - from stays a
      // multiple of it: each chunk doubles what may be copied at once.
      const std::size_t chunk = std::min(end - to, to - from);
      // A chunk is never longer than to - from, so the two ranges do not overlap, as memcpy
      // requires. With from 1, out_ 3 and n 7 the chunks are 2, 4 and 1 bytes.
      std::memcpy(t + to, t + from, chunk);
      to += chunk;
    }
  }

  static PatchResult cut_short(std::size_t at) {
    return refuse(PatchError::kTruncatedAction,
                  at_offset(at) + " runs past the end of the actions");
  }
  // The number at `number` of the action at `at` could not be read.
  PatchResult bad_number(std::size_t at, std::size_t number) const {
    if (number_runs_past_end(actions_, number)) return cut_short(at);
    return refuse(PatchError::kTruncatedAction, at_offset(at) + " holds a number too long for 64 bits");
  }
  static PatchResult outside_source(std::size_t at) {
    return refuse(PatchError::kSourceOutOfRange, at_offset(at) + " reads outside the source");
  }

  std::span<const std::uint8_t> source_;
  std::span<const std::uint8_t> actions_;
  std::vector<std::uint8_t>& target_;
  std::size_t target_size_;
  std::size_t out_ = 0;
  // Both copy offsets last from one action to the next and move independently; source_rel_ stays
  // within the source's size, target_rel_ within out_.
  std::size_t source_rel_ = 0;
  std::size_t target_rel_ = 0;
};

}  // namespace

PatchResult apply_patch(std::span<const std::uint8_t> source, std::span<const std::uint8_t> patch,
                        std::uint64_t max_target_size) {
  // Must come first: the magic comparison and the footer offsets below rely on the patch having
  // this many bytes.
  if (patch.size() < kPatchMinimumSize) {
    return refuse(PatchError::kTooShort,
                  "too short to be a patch: " + std::to_string(patch.size()) + " bytes");
  }
  if (!std::equal(std::begin(kPatchMagic), std::end(kPatchMagic), patch.begin())) {
    return refuse(PatchError::kBadMagic, "not a BPS patch: it does not begin with \"BPS1\"");
  }
  // The last 12 bytes are three little-endian CRC-32s: source, target, then the patch itself. The
  // last one covers everything before it, the other two checksums included.
  const std::size_t footer = patch.size() - 12;
  const std::uint32_t patch_crc = crc32(patch.first(patch.size() - 4));
  const std::uint32_t stored_patch_crc = load_le32(patch.data() + footer + 8);
  if (patch_crc != stored_patch_crc) {
    return refuse(PatchError::kPatchCrcMismatch, "the patch is damaged: its checksum is " +
                                                     hex32(stored_patch_crc) + ", its bytes give " +
                                                     hex32(patch_crc));
  }

  // Leaving out the footer keeps checksums from being read as header or actions. The span begins
  // at the patch's first byte, so positions in it are the patch offsets shown in messages.
  const std::span<const std::uint8_t> head = patch.first(footer);
  std::size_t pos = sizeof kPatchMagic;
  std::uint64_t source_size = 0;
  std::uint64_t target_size = 0;
  std::uint64_t metadata_size = 0;
  // The order of the pointers is the order of the numbers in the header.
  for (std::uint64_t* size : {&source_size, &target_size, &metadata_size}) {
    const std::size_t number = pos;
    if (read_patch_number(head, pos, *size)) continue;
    return refuse(PatchError::kBadHeader, number_runs_past_end(head, number)
                                              ? "the patch is damaged: its header is cut short"
                                              : "the patch is damaged: its header holds a number too long for 64 bits");
  }
  if (metadata_size > head.size() - pos) {
    return refuse(PatchError::kBadHeader, "the patch is damaged: its header is cut short");
  }
  const auto metadata = head.subspan(pos, static_cast<std::size_t>(metadata_size));
  pos += metadata.size();

  if (source_size != source.size()) {
    return refuse(PatchError::kSourceSizeMismatch,
                  "this patch is not for this file: it was made for a file of " +
                      std::to_string(source_size) + " bytes, this one has " +
                      std::to_string(source.size()));
  }
  const std::uint32_t source_crc = crc32(source);
  const std::uint32_t stored_source_crc = load_le32(patch.data() + footer);
  if (source_crc != stored_source_crc) {
    return refuse(PatchError::kSourceCrcMismatch,
                  "this patch is not for this file: it was made for a file with CRC-32 " +
                      hex32(stored_source_crc) + ", this one has " + hex32(source_crc));
  }
  // The vector's own limit is tested too, so that the casts to size_t below lose nothing, even
  // when the caller's limit is larger.
  if (target_size > max_target_size || target_size > std::vector<std::uint8_t>().max_size()) {
    return refuse(PatchError::kTargetTooLarge,
                  "the patch would make a file of " + std::to_string(target_size) +
                      " bytes, more than the limit of " + std::to_string(max_target_size));
  }

  PatchResult result;
  // Room at first for what the inputs could make without repeats; more only
  // as the actions build it.
  result.target.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(target_size, source.size() + patch.size())));
  ActionRunner runner(source, head, result.target, static_cast<std::size_t>(target_size));
  PatchResult refused = runner.run(pos);
  if (!refused.ok()) return refused;
  // The runner refuses only actions that write too much; actions that stop early are caught here.
  if (runner.written() != target_size) {
    return refuse(PatchError::kTargetIncomplete,
                  "the patch is damaged: its actions make " + std::to_string(runner.written()) +
                      " of the target's " + std::to_string(target_size) + " bytes");
  }
  const std::uint32_t target_crc = crc32(result.target);
  const std::uint32_t stored_target_crc = load_le32(patch.data() + footer + 4);
  if (target_crc != stored_target_crc) {
    return refuse(PatchError::kTargetCrcMismatch, "the result is wrong: its CRC-32 is " +
                                                      hex32(target_crc) + ", the patch expects " +
                                                      hex32(stored_target_crc));
  }
  // `metadata` is a view into the patch, so the result takes its own copy, and only once every
  // check has passed.
  result.metadata.assign(metadata.begin(), metadata.end());
  return result;
}

}  // namespace zv
