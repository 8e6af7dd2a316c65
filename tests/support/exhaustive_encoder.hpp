// The exhaustive encoder, the oracle of the encoder's tests: for every item it
// tries every length from the longest lookahead down to 3 and, for each, every
// window position from the oldest, through chewy. Slow on purpose; it fixes
// the choice that the fast encoder must make, and writes its groups itself.
#pragma once

#include <cstdint>
#include <span>

#include "io.hpp"

namespace zvtest {

// What chewy returns when no candidate matches; any result above 0x7FFF means that.
inline constexpr std::uint32_t kNoMatch = 0x8000;

// The smallest index i below `tablex` at which `table`[i .. i + searchx - 1]
// equals `search`[0 .. searchx - 1], or kNoMatch. Reads `table` no further
// than index tablex + searchx - 2.
std::uint32_t chewy(const std::uint8_t* search, std::uint32_t searchx, const std::uint8_t* table,
                    std::uint32_t tablex);

// The match the exhaustive search takes for the item at absolute `position`
// (at least 4078) of the staging data `data` follows: its length (0 when
// shorter than 3) and its absolute source position.
struct ExhaustiveMatch {
  std::uint32_t length = 0;
  std::uint32_t position = 0;
};
ExhaustiveMatch exhaustive_match(std::span<const std::uint8_t> data, std::uint32_t position);

// Appends the token stream of `data` to `out`. Returns the write position
// after the last item (4078 + data length).
std::uint32_t ZVpress_exhaustive(std::span<const std::uint8_t> data, zv::Sink& out);

}  // namespace zvtest
