// How the errors of a script show what they name; internal to the script's reader and writer.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "script_tags.hpp"

namespace zv::script {

std::string hex_byte(std::uint8_t b);

// A byte as a person reads it in a message: 'A' for printable ASCII, else 0x41.
std::string shown_byte(std::uint8_t b);

std::string utf8_of(char32_t c);
std::string code_point(char32_t c);  // U+XXXX

// The tag whose name is nearest to `name`, for a hint after an unknown one.
const Tag& nearest_tag(std::string_view name);

// The glyph codes, in hexadecimal, one after another.
std::string glyph_code_list();

// The tag a code's bytes make, for messages: "[page]", "[colour N]".
std::string tag_of_bytes(std::uint8_t first, std::uint8_t second);

// Text of the script as a message shows it: at most 40 bytes, printable ASCII
// as itself, every other byte as \xNN.
std::string shown_text(std::string_view text);

// Pieces of a message one after another (GCC 12 warns wrongly about some
// chains of std::string additions).
std::string joined(std::initializer_list<std::string_view> pieces);

}  // namespace zv::script
