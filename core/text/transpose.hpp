// The conversion of the games' text bytes into the body of a Shift_JIS HTML page.
#pragma once

#include <string>
#include <string_view>

#include "io.hpp"

namespace zv {

// The option set of zvtext: a signed integer in which only these bits are used.
inline constexpr int kColourOffBit = 1;  // colour tags are left out; page name " -color"
inline constexpr int kMessagesBit = 2;   // page name " -tags"; the conversion ignores it
inline constexpr int kJumpBit = 8;       // start at the jump word; unhandled 0x00 codes break lines

// Reads `in` to its end and writes the page body to `out`: control sequences
// become tags and notes, ASCII passes unchanged, double-byte characters are
// recoded from the games' EUC form to Shift_JIS, every other byte is dropped.
// One pass over the tokens of the text (text_tokens.hpp); memory independent
// of the input. Prints nothing.
void transpose(Source& in, Sink& out, int options);

}  // namespace zv
