// How the errors of a script show what they name: bytes, characters, the
// script's own text, the tags that codes make and the nearest tag to a wrong name.
#include "script_messages.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "text_tokens.hpp"

namespace zv::script {

std::string hex_byte(std::uint8_t b) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  return {kHex[b >> 4], kHex[b & 0xF]};
}

// A byte as a person reads it in a message: 'A' for printable ASCII, else 0x41.
std::string shown_byte(std::uint8_t b) {
  if (b >= 0x21 && b <= 0x7E) return std::string("'") + static_cast<char>(b) + "'";
  return "0x" + hex_byte(b);
}

std::string utf8_of(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

std::string code_point(char32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  return text;
}

namespace {

std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

const Tag& nearest_tag(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const Tag* best = &script::kTags[0];
  std::size_t best_distance = edit_distance(lower, best->name);
  for (const Tag& tag : script::kTags) {
    const std::size_t distance = edit_distance(lower, tag.name);
    if (distance < best_distance) {
      best = &tag;
      best_distance = distance;
    }
  }
  return *best;
}

std::string glyph_code_list() {
  std::string list;
  for (int code = 0; code < 256; ++code) {
    if (!kGlyphCodes[static_cast<std::size_t>(code)]) continue;
    if (!list.empty()) list += ' ';
    list += hex_byte(static_cast<std::uint8_t>(code));
  }
  return list;
}

// The tag a code's bytes make, for messages: "[page]", "[colour N]".
std::string tag_of_bytes(std::uint8_t first, std::uint8_t second) {
  if (first == '$' && second == 'C') return "[colour N]";
  if (first == '#') return "[glyph " + hex_byte(second) + "]";
  const Tag* tag = script::tag_of_code(first, second);
  return tag != nullptr ? std::string(tag->usage) : "a code";
}

// Text of the script as a message shows it: at most 40 bytes, printable ASCII
// as itself, every other byte as \xNN.
std::string shown_text(std::string_view text) {
  std::string shown;
  for (char c : text.substr(0, 40)) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b <= 0x7E) {
      shown += c;
    } else {
      shown += "\\x" + hex_byte(b);
    }
  }
  return shown;
}

// Pieces of a message one after another (GCC 12 warns wrongly about some
// chains of std::string additions).
std::string joined(std::initializer_list<std::string_view> pieces) {
  std::string text;
  for (std::string_view piece : pieces) text.append(piece);
  return text;
}

}  // namespace zv::script
