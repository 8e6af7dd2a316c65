// Patch files in the BPS format that translators distribute: "BPS1", the sizes
// of the source and the target, optional metadata, a list of actions that build
// the target from the source and from itself, and three CRC-32s (of the
// source, of the target and of the patch before its last four bytes).
//
// Numbers are a variable-length code of 7 bits a byte, low bits first, the high
// bit set on the last byte; every continued byte also adds the next power of
// 128, so each value has exactly one spelling.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zv {

inline constexpr std::uint8_t kPatchMagic[4] = {'B', 'P', 'S', '1'};
// The magic and the three checksums: no patch is shorter.
inline constexpr std::size_t kPatchMinimumSize = 4 + 12;

enum class PatchAction : std::uint8_t {
  kSourceRead = 0,  // bytes of the source at the output's own offset
  kTargetRead = 1,  // bytes held in the patch
  kSourceCopy = 2,  // bytes of the source at a relative offset
  kTargetCopy = 3,  // bytes of the output already written, at a relative offset
};

// Appends `value` in the patch number code.
void write_patch_number(std::vector<std::uint8_t>& out, std::uint64_t value);

// Reads a number at `bytes`[`pos`] and advances `pos` past it. False, with
// `pos` unspecified, when the number runs past the end of `bytes` or does not
// fit in 64 bits.
bool read_patch_number(std::span<const std::uint8_t> bytes, std::size_t& pos, std::uint64_t& value);

// A patch that makes `target` from `source`: unchanged runs are read from the
// source in place, data that moved is copied from the source, repeats within
// the target are copied from the output, and only the rest is carried in the
// patch. Deterministic: the same inputs give the same patch on every host.
std::vector<std::uint8_t> create_patch(std::span<const std::uint8_t> source,
                                       std::span<const std::uint8_t> target,
                                       std::span<const std::uint8_t> metadata = {});

// Why a patch was refused, in the order the checks are made. The patch's own
// checksum and then the source's size and checksum are checked before
// anything is built; each action is checked before it is carried out, first
// that it stays within the target's size, then that what it reads exists; the
// target's checksum is checked last.
enum class PatchError {
  kNone,
  kTooShort,            // fewer bytes than the magic and the checksums
  kBadMagic,            // does not begin with "BPS1"
  kPatchCrcMismatch,    // the patch's bytes do not give its own checksum
  kBadHeader,           // the sizes or the metadata run past the actions' end
  kSourceSizeMismatch,  // the source is not the size the patch was made for
  kSourceCrcMismatch,   // the source is not the file the patch was made for
  kTargetTooLarge,      // the target would exceed the caller's limit
  kTruncatedAction,     // an action or its data runs past the actions' end
  kTargetOverrun,       // an action writes past the target's size
  kSourceOutOfRange,    // an action reads outside the source
  kTargetOutOfRange,    // an action reads output not yet written (or before its start)
  kTargetIncomplete,    // the actions end before the target is complete
  kTargetCrcMismatch,   // the result does not give the target's checksum
};

struct PatchResult {
  PatchError error = PatchError::kNone;
  // One line for a person, without the file's name: what was wrong, with the
  // sizes, checksums or patch offset that show it. Empty on success.
  std::string message;
  std::vector<std::uint8_t> target;    // the built target; empty on failure
  std::vector<std::uint8_t> metadata;  // the patch's metadata, as it stands in it

  bool ok() const { return error == PatchError::kNone; }
};

// The largest target apply_patch builds unless told otherwise: four times the
// largest cartridge image.
inline constexpr std::uint64_t kDefaultMaxPatchTarget = std::uint64_t{1} << 28;

// Builds the target that `patch` makes from `source`, or says why it cannot.
// Never reads outside its inputs, whatever the patch holds. The target's
// memory grows with what the actions build, not with the size the patch
// declares; std::bad_alloc when there is not enough of it.
PatchResult apply_patch(std::span<const std::uint8_t> source, std::span<const std::uint8_t> patch,
                        std::uint64_t max_target_size = kDefaultMaxPatchTarget);

}  // namespace zv
