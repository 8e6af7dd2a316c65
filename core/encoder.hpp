// The encoder: turns data into the token stream of a packed file. Every item
// takes the longest match that the window holds (3 to 18 bytes, the window
// reaching into the prefill and running on into the lookahead) and, among
// equally long ones, the oldest position; otherwise a literal.
#pragma once

#include <cstdint>
#include <span>

#include "format.hpp"
#include "io.hpp"

namespace zv {

// What chewy returns when no candidate matches; any result above 0x7FFF means that.
inline constexpr std::uint32_t kNoMatch = 0x8000;

// The smallest index i below `tablex` at which `table`[i .. i + searchx - 1]
// equals `search`[0 .. searchx - 1], or kNoMatch. Reads `table` no further
// than index tablex + searchx - 2.
std::uint32_t chewy(const std::uint8_t* search, std::uint32_t searchx, const std::uint8_t* table,
                    std::uint32_t tablex);

// The reference encoder: for every item it tries every length from the
// longest lookahead down to 3 and, for each, every window position from the
// oldest, through chewy. Slow; it fixes the choice that ZVpress must make.
// Returns the write position after the last item (4078 + data length).
std::uint32_t ZVpress_exhaustive(std::span<const std::uint8_t> data, Sink& out);

// The fast encoder, with exactly the choices of ZVpress_exhaustive. Reads the
// data (everything after the prefill) from `data` to its end and appends the
// token stream to `out`. Memory is fixed, whatever the length of the data.
// Returns the write position after the last item (4078 + data length).
std::uint32_t ZVpress(Source& data, Sink& out);

}  // namespace zv
