// The oracle of the smallest-output packer: the length of the smallest packed
// file over every parse of the data into literals and well-formed references,
// found by searching them all. Slow; for inputs of a few dozen bytes.
#pragma once

#include <cstdint>
#include <span>

namespace zvtest {

struct SmallestOfAllParses {
  std::uint32_t stream = 0;  // token stream bytes: a flag byte per started group of 8 items, and the items'
  std::uint32_t file = 0;    // with the 12-byte header and the padding to a multiple of 4
};

// Every item is a literal or a reference of 3 to 18 bytes whose source lies 1
// to 4095 bytes back and no lower than the prefill's first byte.
SmallestOfAllParses smallest_of_all_parses(std::span<const std::uint8_t> data);

}  // namespace zvtest
