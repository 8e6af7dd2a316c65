// A literal applier of patch files, written apart from the core's as the oracle
// of its tests: one byte at a time, its own checksum and number reader, and the
// same checks in the same order, so that both must refuse a patch alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bps.hpp"

namespace zvtest {

struct ReferencePatchResult {
  zv::PatchError error = zv::PatchError::kNone;
  std::vector<std::uint8_t> target;  // complete when error is kNone or kTargetCrcMismatch
  std::vector<std::uint8_t> metadata;
  std::size_t actions[4] = {};    // how many of each kind were carried out
  std::size_t carried_bytes = 0;  // bytes that TargetReads held
};

ReferencePatchResult reference_apply(const std::vector<std::uint8_t>& source,
                                     const std::vector<std::uint8_t>& patch,
                                     std::uint64_t max_target_size = zv::kDefaultMaxPatchTarget);

// A bitwise CRC-32 (reflected 0xEDB88320, initial value and final xor all ones).
std::uint32_t reference_crc32(const std::vector<std::uint8_t>& bytes, std::size_t count);

}  // namespace zvtest
