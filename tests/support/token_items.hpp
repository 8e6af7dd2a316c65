// A token stream read back into its items, as a reader resolves them, for
// checking what a writer chose: where each item stands and what a reference
// copies from.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zvtest {

struct StreamItem {
  bool literal = false;
  std::uint32_t write_position = 0;  // absolute: the first data byte is at 4078
  std::int64_t source = 0;           // of a reference: absolute, below 0 when before the prefill
  std::uint32_t length = 1;
};

// The items of a token stream; the last group's trailing items have no bytes
// and are not items.
std::vector<StreamItem> stream_items(std::span<const std::uint8_t> stream);

// Whether every reference copies only prefill bytes and bytes already
// produced: a distance of 1 to 4095 and a source of 0 or more.
bool references_well_formed(std::span<const std::uint8_t> stream);

}  // namespace zvtest
