/*
 * Turns the text of a table file into entries with two prefix trees over them, one by bytes and
 * one by text, and writes the built-in characters out in the same HEX=TEXT form. parse() takes the
 * file line by line and gives up at the first bad one, reporting its number. An entry's bytes and
 * text each pass a check that refuses whatever could be mistaken for a control code or a tag. Then
 * its index goes into both trees and the entry itself into the list, so the indexes in the trees
 * are positions in that list.
 */
#include "script_table.hpp"

#include <array>

#include "text_characters.hpp"
#include "text_tokens.hpp"

namespace zv {

namespace {

constexpr std::size_t kMostEntryBytes = 64;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string hex_of(std::uint8_t b) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  return {kHex[b >> 4], kHex[b & 0xF]};
}

bool blank(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

// The length of the UTF-8 character that starts `text`, 0 when none does.
std::size_t utf8_length(std::string_view text) {
  // Needs a text that is not empty; text_refusal() calls it with at least one byte left.
  const auto b = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  std::uint32_t c = 0;
  std::uint32_t lowest = 0;
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2, c = b & 0x1Fu, lowest = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3, c = b & 0x0Fu, lowest = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4, c = b & 0x07u, lowest = 0x10000;
  } else {
    return 0;
  }
  // Checked before the loop, which would otherwise read past the end of a character cut off by the
  // line's end.
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    c = c << 6 | (next & 0x3Fu);
  }
  // Refuses a character written in more bytes than it needs, one past 10FFFF, and the surrogates,
  // as the script reader does; an entry with such a text could not be matched by any valid script.
  if (c < lowest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return length;
}

// Why the text of an entry cannot stand in a script, or empty.
std::string text_refusal(std::string_view text) {
  if (text.empty()) return "no text after '='";
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8_length(text.substr(at));
    if (length == 0) return "the text is not UTF-8; save the table as UTF-8";
    const auto c = static_cast<unsigned char>(text[at]);
    if (length == 1 && (c < 0x20 || c == 0x7F)) return "the text holds a control character";
    // `c` is a character's first byte, since `at` moves by whole characters. "[" in a text would
    // let an entry swallow the start of a tag.
    if (c == '[' || c == '#' || c == '$') {
      return std::string("the text holds '") + static_cast<char>(c) +
             "', which a script keeps for its tags and codes";
    }
    at += length;
  }
  return "";
}

// Why the bytes of an entry cannot stand for text, or empty: they must be
// whole characters, ASCII, or bytes of no class, none of them the start of a code.
std::string bytes_refusal(std::span<const std::uint8_t> bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const ByteClass c = byte_class(bytes[at]);
    if (c == ByteClass::kZero || c == ByteClass::kHash || c == ByteClass::kDollar) {
      return "the byte " + hex_of(bytes[at]) + " would begin a control code (00, 23 '#' and 24 '$' do); "
             "write codes as the script's tags";
    }
    if (c == ByteClass::kLead) {
      if (at + 1 == bytes.size()) {
        return "the bytes end inside a double-byte character (the lead byte " + hex_of(bytes[at]) +
               " takes the byte after it)";
      }
      // The byte after a lead byte is its second half whatever its value, so it is passed over
      // unchecked: 23 right after a lead byte is allowed, 23 on its own is not.
      at += 2;
    } else {
      at += 1;
    }
  }
  return "";
}

}  // namespace

void PrefixTree::add(std::span<const std::uint8_t> key, int entry) {
  std::uint32_t node = kRoot;
  for (std::uint8_t b : key) {
    // Node and byte packed into one key, the byte in the low 8 bits: node 3 on byte 41 is 0x341.
    // step() has to build the key the same way.
    const std::uint64_t edge = std::uint64_t{node} << 8 | b;
    const auto found = edges_.find(edge);
    if (found != edges_.end()) {
      node = found->second;
      continue;
    }
    // A node's number is its position in ends_, so the new slot has to be added together with the
    // edge. -1 means that no key ends there yet.
    const auto next = static_cast<std::uint32_t>(ends_.size());
    ends_.push_back(-1);
    edges_.emplace(edge, next);
    node = next;
  }
  // Keeps the first entry of a repeated key. An empty key would end at the root, but parse()
  // refuses entries without bytes or without text.
  if (ends_[node] == -1) ends_[node] = entry;
}

std::optional<ScriptTable> ScriptTable::parse(std::string_view text, TableError& error) {
  ScriptTable table;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::uint64_t line_number = 0;
  while (!text.empty()) {
    ++line_number;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack its line feed; then the whole rest is taken, which ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // blank() comes first, so the search here does find a character to index. Skipped lines have
    // already been counted, which keeps reported line numbers true to the file.
    if (blank(line) || line[line.find_first_not_of(" \t")] == '#') continue;

    const auto fail = [&](std::string message) {
      error = {line_number, std::move(message)};
      return std::nullopt;
    };
    // The first "=" divides the line, so a text may hold the sign itself: "3D==" is the byte 3D
    // for "=". Spaces after it belong to the text, as in the entry for 20.
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return fail("not an entry HEX=TEXT (no '=')");
    const std::string_view hex = line.substr(0, equals);
    if (hex.empty() || hex.size() % 2 != 0) {
      return fail("the bytes before '=' are not an even number of hexadecimal digits");
    }
    TableEntry entry;
    entry.line = line_number;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
      const int high = hex_value(hex[i]);
      const int low = hex_value(hex[i + 1]);
      if (high < 0 || low < 0) return fail("the bytes before '=' are not an even number of hexadecimal digits");
      entry.bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    if (entry.bytes.size() > kMostEntryBytes) return fail("an entry holds at most 64 bytes");
    if (std::string why = bytes_refusal(entry.bytes); !why.empty()) return fail(std::move(why));
    entry.text = std::string(line.substr(equals + 1));
    if (std::string why = text_refusal(entry.text); !why.empty()) return fail(std::move(why));

    // Taken before the push_back, when the size is the position the entry is about to get. The
    // entry is moved into the list last, because the lines between still read it.
    const auto index = static_cast<int>(table.entries_.size());
    table.by_bytes_.add(entry.bytes, index);
    table.by_text_.add({reinterpret_cast<const std::uint8_t*>(entry.text.data()), entry.text.size()}, index);
    table.longest_bytes_ = std::max(table.longest_bytes_, entry.bytes.size());
    // Bounds how far the script reader looks ahead for a match.
    table.longest_text_ = std::max(table.longest_text_, entry.text.size());
    table.entries_.push_back(std::move(entry));
  }
  return table;
}

int ScriptTable::entry_of_text(std::string_view text) const {
  std::uint32_t node = PrefixTree::kRoot;
  for (char c : text) {
    node = by_text_.step(node, static_cast<std::uint8_t>(c));
    if (node == PrefixTree::kNone) return -1;
  }
  // -1 too when `text` is merely the beginning of a longer entry's text.
  return by_text_.entry_at(node);
}

std::string built_in_table_text() {
  std::string text =
      "# zvscript's built-in characters: printable ASCII but 23 '#', 24 '$' and 5B '[',\n"
      "# which a script writes as its own, and the double-byte characters.\n";
  for (int b = 0x20; b <= 0x7E; ++b) {
    // parse() would refuse these three as entries: 23 and 24 for their bytes, "[" for its text.
    if (b == '#' || b == '$' || b == '[') continue;
    text += hex_of(static_cast<std::uint8_t>(b)) + "=" + static_cast<char>(b) + "\n";
  }
  for (int lead = kFirstLeadByte; lead <= kLastLeadByte; ++lead) {
    for (int trail = kFirstCharacterTrail; trail <= kLastCharacterTrail; ++trail) {
      const std::uint16_t c = pair_character(static_cast<std::uint8_t>(lead), static_cast<std::uint8_t>(trail));
      // 0 marks a pair without a character; it gets no line.
      if (c == 0) continue;
      text += hex_of(static_cast<std::uint8_t>(lead)) + hex_of(static_cast<std::uint8_t>(trail)) + "=";
      // UTF-8 by hand, three bytes at most, since `c` has 16 bits: 0x00D7 becomes C3 97, and
      // 0x3042 becomes E3 81 82. The last byte is the same step for both lengths.
      if (c < 0x800) {
        text += static_cast<char>(0xC0 | (c >> 6));
      } else {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      }
      text += static_cast<char>(0x80 | (c & 0x3F));
      text += "\n";
    }
  }
  return text;
}

}  // namespace zv
