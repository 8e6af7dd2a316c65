// Patch files on arbitrary bytes. The first byte picks the property, the next
// two (little-endian, modulo the rest's length + 1) where the rest splits into
// A and B:
//  0  B is a patch for the source A: applying it must agree with the literal
//     applier, refusal for refusal and byte for byte, and never read outside
//     the inputs.
//  1  B is the body of a patch for A (everything after the source's size and
//     before the checksums): the source's size and every checksum are made
//     right, so that the fuzzer's actions are carried out; the same agreement.
//  2  A and B are a source and a target: the created patch must make B from A,
//     in both appliers.
//  3  A is a source and B a list of edits that make the target from it (the
//     short runs, small shifts and repeats a re-encoded file shows): the
//     created patch must make the target, in both appliers.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <span>

#include "bps.hpp"
#include "bps_reference.hpp"
#include "crc32.hpp"
#include "fuzz_support.hpp"

namespace {

using zvfuzz::Bytes;

// Small enough that a forged size or a long copy costs little time.
constexpr std::uint64_t kMaxTarget = 1 << 18;

void put_le32(Bytes& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void expect_agreement(const Bytes& source, const Bytes& patch) {
  const zv::PatchResult got = zv::apply_patch(source, patch, kMaxTarget);
  const zvtest::ReferencePatchResult expected = zvtest::reference_apply(source, patch, kMaxTarget);
  if (got.error != expected.error) {
    zvfuzz::mismatch("refusal against the literal applier", 0, static_cast<int>(expected.error),
                     static_cast<int>(got.error));
  }
  if (got.ok() != got.message.empty()) zvfuzz::mismatch("a message exactly for each refusal");
  if (!got.ok()) {
    if (!got.target.empty()) zvfuzz::mismatch("a refused patch hands out bytes");
    return;
  }
  zvfuzz::expect_same_bytes("target against the literal applier", expected.target, got.target);
  zvfuzz::expect_same_bytes("metadata against the literal applier", expected.metadata,
                            got.metadata);
}

// A patch for `source` around `body`, with every checksum right when the
// literal applier can build its target.
Bytes patch_around(const Bytes& source, std::span<const std::uint8_t> body) {
  Bytes head = {'B', 'P', 'S', '1'};
  zv::write_patch_number(head, source.size());
  head.insert(head.end(), body.begin(), body.end());
  put_le32(head, zv::crc32(source));
  auto seal = [&head](std::uint32_t target_crc) {
    Bytes patch = head;
    put_le32(patch, target_crc);
    put_le32(patch, zv::crc32(patch));
    return patch;
  };
  Bytes patch = seal(0);
  const zvtest::ReferencePatchResult built = zvtest::reference_apply(source, patch, kMaxTarget);
  if (built.error == zv::PatchError::kTargetCrcMismatch) patch = seal(zv::crc32(built.target));
  return patch;
}

// The target that the edits in `edits` make of `source`. Each edit is four
// bytes: what, where (two bytes, modulo the length so far + 1) and how many;
// an insertion takes its bytes from the edits that follow. At most 64 edits.
Bytes edited(const Bytes& source, std::span<const std::uint8_t> edits) {
  Bytes target = source;
  std::size_t i = 0;
  for (int made = 0; made < 64 && i + 4 <= edits.size(); ++made) {
    const std::uint8_t what = edits[i];
    const std::size_t at = (std::size_t{edits[i + 1]} | std::size_t{edits[i + 2]} << 8) % (target.size() + 1);
    const std::size_t count = edits[i + 3];
    i += 4;
    const auto place = target.begin() + static_cast<std::ptrdiff_t>(at);
    switch (what % 4) {
      case 0: {  // new bytes
        const std::size_t n = std::min(count % 8 + 1, edits.size() - i);
        target.insert(place, edits.begin() + static_cast<std::ptrdiff_t>(i),
                      edits.begin() + static_cast<std::ptrdiff_t>(i + n));
        i += n;
        break;
      }
      case 1:  // a deletion
        target.erase(place, place + static_cast<std::ptrdiff_t>(std::min(count, target.size() - at)));
        break;
      case 2: {  // source bytes up to 31 before or after the edit's offset
        const std::size_t shift = what >> 3;
        const std::size_t near = (what & 4) != 0 ? at + shift : at - std::min(at, shift);
        const std::size_t from = std::min(near, source.size());
        const std::size_t n = std::min(count, source.size() - from);
        target.insert(place, source.begin() + static_cast<std::ptrdiff_t>(from),
                      source.begin() + static_cast<std::ptrdiff_t>(from + n));
        break;
      }
      default:  // one byte in every `what / 4 + 2` from there on changed
        for (std::size_t k = at; k < target.size(); k += (what >> 2) + 2u) target[k] ^= static_cast<std::uint8_t>(count | 1);
    }
  }
  return target;
}

void expect_created_patch_rebuilds(const Bytes& source, const Bytes& target) {
  const Bytes patch = zv::create_patch(source, target);
  const zv::PatchResult got = zv::apply_patch(source, patch);
  if (!got.ok()) zvfuzz::mismatch(got.message.c_str());
  zvfuzz::expect_same_bytes("created patch applied", target, got.target);
  const zvtest::ReferencePatchResult literal = zvtest::reference_apply(source, patch);
  if (literal.error != zv::PatchError::kNone)
    zvfuzz::mismatch("created patch refused by the literal applier");
  zvfuzz::expect_same_bytes("created patch applied literally", target, literal.target);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::span<const std::uint8_t> rest(data + 3, size - 3);
  const std::size_t split = (std::size_t{data[1]} | std::size_t{data[2]} << 8) % (rest.size() + 1);
  const Bytes a(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(split));
  const std::span<const std::uint8_t> b = rest.subspan(split);
  switch (data[0] % 4) {
    case 0:
      expect_agreement(a, Bytes(b.begin(), b.end()));
      break;
    case 1:
      expect_agreement(a, patch_around(a, b));
      break;
    case 2:
      expect_created_patch_rebuilds(a, Bytes(b.begin(), b.end()));
      break;
    default:
      expect_created_patch_rebuilds(a, edited(a, b));
  }
  return 0;
}
