// The tags of the text scripts, shared by the writer and the reader.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zv::script {

enum class TagForm : std::uint8_t {
  kFixed,   // the two bytes of `code`, nothing else
  kBytes,   // the two bytes of `code` and two argument bytes, in hexadecimal
  kColour,  // $C, the byte '0' and a colour digit, written as the colour 1 to 7
  kGlyph,   // "#" and a glyph code, in hexadecimal
  kZeros,   // a count of zero bytes, in decimal
  kByte,    // one byte, in hexadecimal
  kPair,    // a lead byte and any byte, in hexadecimal
  kHeader,  // the bytes before the text's start, in hexadecimal
  kSeparator,  // no bytes: the end of a table entry's text
};

struct Tag {
  std::string_view name;
  TagForm form;
  std::array<std::uint8_t, 2> code;  // the code's first bytes, for kFixed, kBytes and kColour
  bool breaks_line;                  // a line end right after it is the script's own
  std::string_view usage;            // how it is written
};

inline constexpr Tag kTags[] = {
    {"blue", TagForm::kFixed, {0x00, 0x48}, false, "[blue]"},
    {"red", TagForm::kFixed, {0x00, 0x49}, false, "[red]"},
    {"magenta", TagForm::kFixed, {0x00, 0x4A}, false, "[magenta]"},
    {"green", TagForm::kFixed, {0x00, 0x4B}, false, "[green]"},
    {"deep-blue", TagForm::kFixed, {0x00, 0x4C}, false, "[deep-blue]"},
    {"gold", TagForm::kFixed, {0x00, 0x4D}, false, "[gold]"},
    {"black", TagForm::kFixed, {0x00, 0x4E}, false, "[black]"},
    {"red2", TagForm::kFixed, {0x00, 0x59}, false, "[red2]"},
    {"soft-break", TagForm::kFixed, {0x00, 0x5A}, true, "[soft-break]"},
    {"player", TagForm::kBytes, {'$', 'A'}, false, "[player XX YY]"},
    {"player2", TagForm::kBytes, {'$', 'B'}, false, "[player2 XX YY]"},
    {"colour", TagForm::kColour, {'$', 'C'}, false, "[colour N] with N from 1 to 7"},
    {"colour-code", TagForm::kBytes, {'$', 'C'}, false, "[colour-code XX YY]"},
    {"darken", TagForm::kFixed, {'$', 'D'}, true, "[darken]"},
    {"char-image", TagForm::kBytes, {'$', 'F'}, false, "[char-image XX YY]"},
    {"page", TagForm::kFixed, {'$', 'P'}, true, "[page]"},
    {"line-break", TagForm::kFixed, {'$', 'R'}, true, "[line-break]"},
    {"press-a", TagForm::kFixed, {'$', 'W'}, true, "[press-a]"},
    {"glyph", TagForm::kGlyph, {'#', 0}, false, "[glyph XX] with a glyph code XX"},
    {"zeros", TagForm::kZeros, {0, 0}, true, "[zeros N] with N from 1"},
    {"byte", TagForm::kByte, {0, 0}, false, "[byte XX]"},
    {"pair", TagForm::kPair, {0, 0}, false, "[pair XX YY] with a lead byte XX from A1 to CF"},
    {"header", TagForm::kHeader, {0, 0}, false, "[header XX XX ...] on a line of its own"},
    {"sep", TagForm::kSeparator, {0, 0}, false, "[sep]"},
};

inline constexpr std::size_t kTagCount = std::size(kTags);

// The tag of a code, by its first two bytes; nullptr for none (and for $C,
// which has two).
constexpr const Tag* tag_of_code(std::uint8_t first, std::uint8_t second) {
  for (const Tag& tag : kTags) {
    if ((tag.form == TagForm::kFixed || tag.form == TagForm::kBytes) && tag.code[0] == first &&
        tag.code[1] == second && tag.name != "colour-code") {
      return &tag;
    }
  }
  return nullptr;
}

constexpr const Tag& tag_named(std::string_view name) {
  for (const Tag& tag : kTags) {
    if (tag.name == name) return tag;
  }
  return kTags[0];  // not reached for the names used
}

}  // namespace zv::script
