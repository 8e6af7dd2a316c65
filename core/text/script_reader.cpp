// Reading a text script: its characters, line ends, tags and header lines,
// where each lies, and the errors of those that stand for no bytes.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "format.hpp"
#include "script_messages.hpp"
#include "script_parser.hpp"
#include "script_tag_names.hpp"
#include "script_tags.hpp"
#include "text_characters.hpp"
#include "text_tokens.hpp"

namespace zv {

using namespace script;

// The first call for an element wins: once stop_ is set, later failures of the same element return
// at once, so helpers may fail freely on the way out. An error past the first kErrorsKept is
// merely counted.
void ScriptBuild::Parser::fail_at(Place place, std::string message) {
  if (stop_) return;
  stop_ = true;
  // Copied here, because the message is moved into errors_ below.
  if (!error_) error_ = ScriptError{place.line, place.column, message};
  if (errors_.size() < kErrorsKept) {
    errors_.push_back(ScriptError{place.line, place.column, std::move(message)});
  } else {
    ++errors_not_kept_;
  }
}

void ScriptBuild::Parser::element() {
  // Taken before anything is read, so that errors point at the element's first character and not
  // behind it.
  const Place place = place_;
  // Tried before the built-in characters, so an entry's text takes precedence over them. Table
  // texts cannot hold "[", so no entry hides a tag.
  if (table_ != nullptr && table_entry()) return;
  const int b = get();
  if (b == kEnd) {
    done_ = true;  // a line end still held is the script's last and builds nothing
    return;
  }
  const bool first = at_start_;
  at_start_ = false;
  if (b == '\n') return line_end();
  if (b == '\r') {
    // CR LF counts as one line end; the error for a lone CR lies at the CR itself.
    if (peek() != '\n') return fail_at(place, "a carriage return that ends no line; write [byte 0D] for the byte");
    get();
    return line_end();
  }
  if (b == '[') {
    // A look at the buffer rather than peek(), so that the tag's text stays in one piece there.
    const bool next_in_buffer = nothing_held() && in_.buffered_count() > 0;
    // peek() would move the byte into held_, and tag_in_buffer() gives up when anything is held;
    // the tag would then be copied piece by piece through read_word().
    if (next_in_buffer ? *in_.buffered() == '[' : peek() == '[') {
      get();
      before_text();
      return emit('[');
    }
    return tag(place);
  }
  if (b == 0x00) return fail_at(place, "a NUL character; write [zeros 1] for a zero byte");
  if (b == 0x7F) {
    return fail_at(place, "the character U+007F (delete) is outside the games' character set; write [byte 7F] for the byte");
  }
  if (b < 0x80) {
    before_text();
    emit(static_cast<std::uint8_t>(b));
    if (b == '#' || b == '$') {
      // Set after the emit, which checks the guard left by the byte before; set earlier, a "#"
      // would be checked against itself.
      guard_ = b == '#' ? Guard::kHash : Guard::kDollar;
      guard_place_ = place;
    }
    return;
  }
  const char32_t c = utf8_character(static_cast<std::uint8_t>(b), place);
  if (stop_) return;
  // The mark counts as a character only at the very start. get() has already moved to column 2 for
  // it, so the column goes back to 1 for the first real character.
  if (c == 0xFEFF && first) {  // a byte-order mark
    place_.column = 1;
    return;
  }
  const std::array<std::uint8_t, 2> pair = character_pair(c);
  if (pair[0] == 0) {
    return fail_at(place, "the character " + code_point(c) + " (" + utf8_of(c) +
                              ") is outside the games' character set (ASCII and JIS X 0208 rows 1 to 47)");
  }
  before_text();
  emit(pair[0]);
  emit(pair[1]);
}

// Walks the table's text tree over bytes that are looked at but not consumed, remembering the last
// node where an entry ended. With entries "t" and "the" before the script text "thx", the walk
// passes "t" (found, size 1) and "h" (no entry) and stops at "x", so "t" is taken and "hx" stays
// unread.
bool ScriptBuild::Parser::table_entry() {
  std::uint32_t node = PrefixTree::kRoot;
  int found = -1;
  std::size_t size = 0;
  for (std::size_t i = 0; i < table_->longest_text(); ++i) {
    const int b = peek_at(i);
    if (b == kEnd) break;
    node = table_->by_text().step(node, static_cast<std::uint8_t>(b));
    if (node == PrefixTree::kNone) break;
    if (table_->by_text().entry_at(node) >= 0) {
      found = table_->by_text().entry_at(node);
      size = i + 1;
    }
  }
  if (found < 0) return false;
  // Consumed through get() rather than dropped from ahead_, so that line and column keep up with
  // the text.
  for (std::size_t i = 0; i < size; ++i) get();
  at_start_ = false;
  before_text();
  for (std::uint8_t b : table_->entry(found).bytes) emit(b);
  return true;
}

// Takes the lead byte's payload bits, then six bits from each continuation byte: E3 81 82 gives 3,
// then 0xC1, then 0x3042. The lead bytes C0, C1 and F5 to FF are refused at once, as they begin no
// valid sequence. Returns 0 after an error, so the caller has to test stop_.
char32_t ScriptBuild::Parser::utf8_character(std::uint8_t b, Place place) {
  std::size_t more = 0;
  char32_t c = 0;
  char32_t lowest = 0;
  if (b >= 0xC2 && b <= 0xDF) {
    more = 1, c = b & 0x1Fu, lowest = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    more = 2, c = b & 0x0Fu, lowest = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    more = 3, c = b & 0x07u, lowest = 0x10000;
  } else {
    fail_at(place, "the script is not UTF-8 here (byte 0x" + hex_byte(b) + "); save it as UTF-8");
    return 0;
  }
  for (std::size_t i = 0; i < more; ++i) {
    // Looked at before it is consumed: a byte that does not continue the sequence stays unread and
    // begins the next element, so a line end after a broken character still counts as one.
    const int next = peek();
    if (next < 0 || (next & 0xC0) != 0x80) {
      fail_at(place, "the script is not UTF-8 here (byte 0x" + hex_byte(b) + " starts a character that is cut short); save it as UTF-8");
      return 0;
    }
    get();
    c = (c << 6) | static_cast<char32_t>(next & 0x3F);
  }
  // Catches what the lead byte alone does not show: E0 80 80 decodes to 0, below the 0x800 that
  // three bytes must reach; ED A0 80 is the surrogate D800; F4 90 80 80 is 0x110000, past the last
  // code point.
  if (c < lowest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    fail_at(place, "the script is not UTF-8 here (byte 0x" + hex_byte(b) + " starts no valid character); save it as UTF-8");
    return 0;
  }
  return c;
}

// Settles what waited to see whether anything follows. A tag cut short is now known not to be the
// last thing, which is an error at that tag; a held line end is now known not to be the last, so
// its 0A goes out ahead of the new element's bytes. It also closes the part of the script where
// header lines may stand.
void ScriptBuild::Parser::before_text() {
  header_lines_ = false;
  if (cut_short_) {
    cut_short_ = false;
    return fail_at(cut_place_, cut_message());
  }
  if (line_end_held_) {
    line_end_held_ = false;
    emit('\n');
  }
}

void ScriptBuild::Parser::line_end() {
  header_lines_ = false;
  // One line end after a cut-short tag may still be the script's last, so it is just held. A
  // second one proves that more follows, and the tag is refused.
  if (cut_short_ && line_end_held_) {
    cut_short_ = false;
    return fail_at(cut_place_, cut_message());
  }
  // The line end held so far was not the last, so it is written and the new one is held in its
  // place: "a", LF, LF at the end of a script builds 61 0A.
  if (line_end_held_) emit('\n');
  line_end_held_ = true;
}

std::string ScriptBuild::Parser::cut_message() const {
  return "[" + cut_name_ + "] holds fewer bytes than its code takes, which only the end of a file does; "
         "it can only be the last thing in the script";
}

// Passes over one line end at most; a second one is text and reaches line_end(). At any other
// character, or at the end of the script, nothing is consumed.
void ScriptBuild::Parser::skip_own_line_end() {
  const int next = peek();
  if (next == '\n') {
    get();
  } else if (next == '\r') {
    const Place place = place_;
    get();
    if (peek() != '\n') return fail_at(place, "a carriage return that ends no line; write [byte 0D] for the byte");
    get();
  }
}

// Appends to `word`, so a caller can collect a whole tag over several calls. Bytes past `longest`
// are consumed but dropped, which bounds the memory an endless tag takes.
int ScriptBuild::Parser::read_word(std::string& word, Place place, std::size_t longest) {
  for (;;) {
    const int c = peek();
    if (c == ' ' || c == ']') return get();
    // The byte that cuts the tag off stays unread, so the next line, or the tag that this "["
    // opens, is still read as usual after the error.
    if (c == kEnd || c == '\n' || c == '\r' || c == '[') {
      fail_at(place, "a tag that is not closed: ']' is missing before the end of the line; a bracket in the text is written [[");
      return kEnd;
    }
    get();
    if (word.size() < longest) word += static_cast<char>(c);
  }
}

bool ScriptBuild::Parser::tag_in_buffer(std::string_view& text) {
  if (!nothing_held()) return false;
  const auto* const start = reinterpret_cast<const char*>(in_.buffered());
  const std::string_view rest(start, in_.buffered_count());
  std::size_t close = 0;
  while (close < rest.size() && !kEndsTagText[static_cast<unsigned char>(rest[close])]) ++close;
  if (close == rest.size() || rest[close] != ']') return false;
  // A view into the source's buffer, not a copy. It has to be used up before more of the script is
  // read, which may refill the buffer; build_tag() therefore copies what it keeps into cut_name_.
  text = rest.substr(0, close);
  if (text.starts_with("header") && (text.size() == 6 || text[6] == ' ')) return false;
  // Since get() is bypassed, the column is moved on here by the same rule, continuation bytes not
  // counted. For "[byte 0D]" at column 1, the "[" has led to column 2, and 7 characters and the
  // "]" lead to 10. The line number needs no change, as a line end would have ended the search.
  std::uint64_t characters = 1;  // the "]"
  for (char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  in_.consume(close + 1);
  place_.column += characters;
  return true;
}

void ScriptBuild::Parser::tag(Place place) {
  std::string_view text;
  std::string pieces;  // the tag's text, when it did not lie in the buffer whole
  if (!tag_in_buffer(text)) {
    int ended = read_word(pieces, place, kLongestTag);
    if (stop_) return;
    // Tested after the first word, with the arguments still unread: header_argument() takes them
    // one at a time, so a header line may be longer than kLongestTag.
    if (pieces == "header") return start_header(place, ended);
    while (ended == ' ') {
      // read_word() swallows the space that ended the word; put back, the text is the same as if
      // it had come from the buffer in one piece.
      if (pieces.size() < kLongestTag) pieces += ' ';
      ended = read_word(pieces, place, kLongestTag);
      if (stop_) return;
    }
    text = pieces;
  }
  text = text.substr(0, kLongestTag);  // the same, however the tag arrived
  const WrittenTag written = split_tag(text);
  if (written.name.empty()) {
    return fail_at(place, "an empty tag; a bracket in the text is written [[");
  }
  const Tag* known = tag_by_name(written.name);
  if (known == nullptr) {
    return fail_at(place, joined({"unknown tag [", shown_text(written.name), "]; the nearest tag is [",
                                  nearest_tag(written.name.substr(0, 40)).name, "]"}));
  }
  if (known->form == TagForm::kHeader) {
    return fail_at(place, "a [header] line stands only at the start of the script, before the text");
  }
  // Runs once the tag's name is known to be good, and before its bytes, so that a held line end
  // comes out ahead of them. It can itself fail, for an earlier tag cut short, and then this tag
  // builds nothing.
  before_text();
  if (stop_) return;
  build_tag(*known, written, place);
  if (!stop_ && known->breaks_line) skip_own_line_end();
}

// Exactly two digits, in the cases hex_digit() takes: "4F" gives 4 * 16 + 15 = 79, while "F" and
// "0x4F" are refused. `byte` is left alone on failure.
bool ScriptBuild::Parser::hex_argument(std::string_view arg, const Tag& known, Place place, std::uint8_t& byte) {
  if (arg.size() == 2 && hex_digit(arg[0]) >= 0 && hex_digit(arg[1]) >= 0) {
    byte = static_cast<std::uint8_t>(hex_digit(arg[0]) * 16 + hex_digit(arg[1]));
    return true;
  }
  fail_at(place, joined({"[", known.name, "] takes bytes as two hexadecimal digits each, not '", shown_text(arg), "': ",
                         known.usage}));
  return false;
}

void ScriptBuild::Parser::wrong_count(const Tag& known, Place place) {
  fail_at(place, joined({"[", known.name, "] with the wrong number of arguments: ", known.usage}));
}

// In each form the arguments are checked before the first emit, so a tag that is refused leaves no
// part of its code in the output.
void ScriptBuild::Parser::build_tag(const Tag& known, const WrittenTag& written, Place place) {
  const std::size_t count = written.arg_count;
  std::array<std::uint8_t, WrittenTag::kMostArgs> bytes{};
  switch (known.form) {
    case TagForm::kFixed:
      if (count != 0) return wrong_count(known, place);
      emit(known.code[0]);
      emit(known.code[1]);
      return;
    case TagForm::kBytes:
      if (count > 2) return wrong_count(known, place);
      for (std::size_t i = 0; i < count; ++i) {
        if (!hex_argument(written.args[i], known, place, bytes[i])) return;
      }
      emit(known.code[0]);
      emit(known.code[1]);
      for (std::size_t i = 0; i < count; ++i) emit(bytes[i]);
      // Whether this is allowed depends on what follows, which is not known yet. The tag is noted
      // with its place and its text as written, and before_text() or line_end() reports it if the
      // script goes on.
      if (count < 2) {  // cut short, as at the end of a file
        cut_short_ = true;
        cut_place_ = place;
        cut_name_ = written.name;
        for (std::size_t i = 0; i < count; ++i) cut_name_.append(" ").append(written.args[i]);
      }
      return;
    case TagForm::kColour: {
      const std::string_view arg = written.args[0];
      if (count != 1 || arg.size() != 1 || arg[0] < '1' || arg[0] > '7') {
        return fail_at(place, "[colour] takes a colour from 1 to 7, as in [colour 3]; other $C codes are written [colour-code XX YY]");
      }
      emit('$');
      emit('C');
      emit('0');
      // The digit goes out as its character, not its value: [colour 3] builds 24 43 30 33, "$C03".
      emit(static_cast<std::uint8_t>(arg[0]));
      return;
    }
    case TagForm::kGlyph:
      if (count != 1) return wrong_count(known, place);
      if (!hex_argument(written.args[0], known, place, bytes[0])) return;
      if (!kGlyphCodes[bytes[0]]) {
        return fail_at(place, hex_byte(bytes[0]) + " is no glyph code; the glyph codes are " + glyph_code_list());
      }
      emit('#');
      emit(bytes[0]);
      return;
    case TagForm::kZeros: {
      std::uint64_t zeros = 0;
      const std::string_view arg = written.args[0];
      bool valid = count == 1 && !arg.empty() && arg.size() < 24;
      for (char c : arg) {
        // Tested before the multiplication: up to this bound, zeros * 10 + 9 still fits 64 bits.
        // Once `valid` is false it stays so, and no further digit is added.
        if (c < '0' || c > '9' || zeros > (UINT64_MAX - 9) / 10) valid = false;
        if (valid) zeros = zeros * 10 + static_cast<std::uint64_t>(c - '0');
      }
      if (!valid || zeros == 0) return fail_at(place, "[zeros] takes a count from 1, as in [zeros 4]");
      // Compared with the room that is left, counting finished blocks and the part of this one
      // already filled. Adding `zeros` to the size instead could wrap round for a count near 2^64.
      if (zeros > kLargestExpanded - produced_ - static_cast<std::uint64_t>(w_ - block_start_)) {
        return fail_at(place, "[zeros " + std::string(arg) + "] makes the file longer than " +
                                  std::to_string(kLargestExpanded) + " bytes (4 GiB - 1), the most a game file can hold");
      }
      // No byte is emitted here: a count can run to billions, so it is left in zeros_left_ to be
      // written out block by block.
      zeros_left_ = zeros;
      zeros_place_ = place;
      return;
    }
    case TagForm::kByte:
      if (count != 1) return wrong_count(known, place);
      if (!hex_argument(written.args[0], known, place, bytes[0])) return;
      emit(bytes[0]);
      return;
    case TagForm::kPair:
      if (count != 2) return wrong_count(known, place);
      // The || stops at the first bad argument, so the error names that one.
      if (!hex_argument(written.args[0], known, place, bytes[0]) ||
          !hex_argument(written.args[1], known, place, bytes[1])) {
        return;
      }
      if (bytes[0] < kFirstLeadByte || bytes[0] > kLastLeadByte) {
        return fail_at(place, hex_byte(bytes[0]) + " is no lead byte; [pair XX YY] starts with a lead byte from A1 to CF, "
                                                   "and other bytes are written [byte XX]");
      }
      emit(bytes[0]);
      emit(bytes[1]);
      return;
    case TagForm::kSeparator:
      if (count != 0) return wrong_count(known, place);
      return;  // nothing: it only ends a table entry's text
    case TagForm::kHeader: return;  // read by start_header
  }
}

// Writes nothing itself. in_header_tag_ marks that the line's bytes are still to come through
// header_argument(), and the tag's place is kept for errors found later in the line. "[header]"
// without arguments is finished at once.
void ScriptBuild::Parser::start_header(Place place, int ended) {
  if (!header_lines_) {
    return fail_at(place, "a [header] line stands only at the start of the script, before the text");
  }
  header_place_ = place;
  in_header_tag_ = true;
  if (ended == ']') finish_header_line();
}

void ScriptBuild::Parser::header_argument() {
  while (peek() == ' ') get();
  if (peek() == ']') {
    get();
    return finish_header_line();
  }
  const Place place = place_;
  std::string arg;
  // An unclosed tag is reported at its "[", a bad argument at the argument itself. Keeping 8 bytes
  // is enough to show a wrong one, and too many to pass for two digits.
  const int ended = read_word(arg, header_place_, 8);
  std::uint8_t byte = 0;
  if (stop_ || !hex_argument(arg, *tag_by_name("header"), place, byte)) return give_up_header_line();
  emit(byte);
  if (ended == ']') finish_header_line();
}

void ScriptBuild::Parser::give_up_header_line() {
  // header_lines_ stays true, so a [header] on the next line is not refused as well.
  in_header_tag_ = false;
  while (peek() != kEnd && peek() != '\n' && peek() != '\r') get();
  skip_own_line_end();
}

void ScriptBuild::Parser::finish_header_line() {
  in_header_tag_ = false;
  const int next = peek();
  // The line end after the tag belongs to the header line and builds no 0A. Text on the same line
  // is refused, but stays unread for the next elements.
  if (next == kEnd) return;
  if (next == '\n' || next == '\r') return skip_own_line_end();
  fail_at(header_place_, "a [header] line holds its tag alone; the text starts on the line after it");
}

std::span<const std::string_view> script_tag_names() {
  // Built on the first call and kept for the life of the program, so the span returned stays
  // valid.
  static const auto kNames = [] {
    std::array<std::string_view, script::kTagCount> names{};
    for (std::size_t i = 0; i < script::kTagCount; ++i) names[i] = script::kTags[i].name;
    return names;
  }();
  return kNames;
}

}  // namespace zv
