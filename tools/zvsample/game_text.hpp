// Text shaped like the games' text files, for the tests of the text tools:
// mostly double-byte characters and ASCII, with every code the games' text
// knows (the colour codes and the soft break after 0x00, zero runs, every
// glyph code after "#", every "$" code with arguments of all kinds), pairs
// without a character, bytes of no class, and "[", line ends and control
// characters among the ASCII. Deterministic per seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zvtest {

// About `size` bytes (a little more, to end on a whole item). Every code
// appears at least once, whatever `size` is.
std::vector<std::uint8_t> game_text(std::size_t size, std::uint32_t seed);

// The codes alone, each once, in a fixed order.
std::vector<std::uint8_t> every_text_code();

}  // namespace zvtest
