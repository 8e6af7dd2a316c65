// The reader of a text script and the writer of the bytes it stands for, one
// element (a character, a line end or a tag) at a time: the reading in
// script_reader.cpp, the block of bytes and the plain text that goes straight
// into it in script_writer.cpp. Internal to those.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "script_table.hpp"
#include "script_tag_names.hpp"
#include "script_tags.hpp"
#include "text_characters.hpp"
#include "text_script.hpp"

namespace zv {

namespace script {

inline constexpr int kEnd = -1;
inline constexpr int kNothingHeld = -2;

// The ASCII bytes that stand for themselves wherever they are: printable, but
// "[", which opens a tag, and "#" and "$", which must not open a code.
inline constexpr std::array<bool, 256> kPlainAscii = [] {
  std::array<bool, 256> plain{};
  for (std::size_t b = 0x20; b <= 0x7E; ++b) plain[b] = b != '[' && b != '#' && b != '$';
  return plain;
}();

// Where the text of a tag ends: at its "]", or, too early, at a line end or a "[".
inline constexpr std::array<bool, 256> kEndsTagText = [] {
  std::array<bool, 256> ends{};
  for (char c : {']', '\n', '\r', '['}) ends[static_cast<unsigned char>(c)] = true;
  return ends;
}();

struct Place {
  std::uint64_t line = 1;
  std::uint64_t column = 1;
};

}  // namespace script

class ScriptBuild::Parser {
 public:
  Parser(Source& in, const ScriptTable* table) : in_(in), table_(table) {}

  // The next bytes into `out` (room for `size`, at least kElementRoom); 0 at
  // the end of the script or after an error.
  std::size_t fill(std::uint8_t* out, std::size_t size);

  const std::optional<ScriptError>& error() const { return error_; }
  const std::vector<ScriptError>& errors() const { return errors_; }
  std::uint64_t errors_not_kept() const { return errors_not_kept_; }

  static constexpr std::size_t kElementRoom = 8;  // the most bytes one element writes at once

 private:
  using Place = script::Place;
  using Tag = script::Tag;
  using WrittenTag = script::WrittenTag;
  static constexpr int kEnd = script::kEnd;
  static constexpr int kNothingHeld = script::kNothingHeld;

  enum class Guard : std::uint8_t { kNone, kHash, kDollar, kZeros };

  // ---- reading the script

  int get() {
    int b = held_;
    if (ahead_at_ < ahead_.size()) {
      b = static_cast<unsigned char>(ahead_[ahead_at_++]);
      if (ahead_at_ == ahead_.size()) ahead_.clear(), ahead_at_ = 0;
    } else if (b == kNothingHeld) {
      b = in_.get();
    } else {
      held_ = kNothingHeld;
    }
    if (b == '\n') {
      ++place_.line;
      place_.column = 1;
    } else if (b >= 0 && (b & 0xC0) != 0x80) {
      ++place_.column;  // every character but the continuation bytes of UTF-8
    }
    return b;
  }

  int peek() {
    if (ahead_at_ < ahead_.size()) return static_cast<unsigned char>(ahead_[ahead_at_]);
    if (held_ == kNothingHeld) held_ = in_.get();
    return held_;
  }

  // The byte `i` places after the next, without reading it; kEnd past the end.
  int peek_at(std::size_t i) {
    if (ahead_at_ == ahead_.size() && held_ != kNothingHeld) {
      if (held_ == kEnd) return kEnd;
      ahead_.assign(1, static_cast<char>(held_));
      ahead_at_ = 0;
      held_ = kNothingHeld;
    }
    while (ahead_.size() - ahead_at_ <= i) {
      const int b = in_.get();
      if (b == kEnd) return kEnd;
      ahead_ += static_cast<char>(b);
    }
    return static_cast<unsigned char>(ahead_[ahead_at_ + i]);
  }

  // Nothing read ahead of the script's buffer.
  bool nothing_held() const { return held_ == kNothingHeld && ahead_at_ == ahead_.size(); }

  // ---- writing the bytes

  void emit(std::uint8_t b) {
    if (guard_ != Guard::kNone) check_guard(b);
    *w_++ = b;
  }

  // A "#", "$" or zero byte that the script writes as itself must not form a
  // code with the byte after it: the game would read a code the script does not show.
  void check_guard(std::uint8_t b);

  void put_zeros(std::size_t room);

  // ---- errors

  // Notes an error and gives up the element where it lies; reading goes on
  // with the next one, so that one run reports every error. One error per element.
  void fail_at(Place place, std::string message);

  // ---- plain text, most of a script

  // Nothing pending that an element must see first.
  bool plain_text_may_follow() const;

  // Printable ASCII but "[", "#" and "$", line feeds, and characters of three
  // UTF-8 bytes that the games have, straight from the script's buffer;
  // anything else is left for element().
  void plain_text(std::uint8_t* stop);

  // A well-formed tag of the kinds that make most of a script (fixed codes,
  // codes with their two argument bytes, glyphs, colours, bytes and pairs) at
  // `p`, whole in the buffer: its bytes go to `w`, and the returned place
  // follows it (and the line end it owns). nullptr, with nothing done, for
  // anything else, which element() then reads.
  const std::uint8_t* common_tag(const std::uint8_t* p, const std::uint8_t* end, std::uint8_t*& w);

  // ---- elements

  void element();

  // The longest text of a table entry at the next character, built as the
  // entry's bytes; false when none begins there.
  bool table_entry();

  // The rest of a UTF-8 sequence that starts with `b`; refuses what UTF-8 does not allow.
  char32_t utf8_character(std::uint8_t b, Place place);

  // What every element of the text but a line end does first.
  void before_text();

  // A line end is the byte 0x0A, unless it is the script's last: it is held
  // until something follows it.
  void line_end();

  std::string cut_message() const;

  // A line end right after a tag that breaks the line is the script's own.
  void skip_own_line_end();

  // ---- tags

  // Reads up to the end of a name or an argument (kept up to `longest`
  // bytes): returns the character that ended it (' ' or ']'), or fails when
  // the line or the script ends first.
  int read_word(std::string& word, Place place, std::size_t longest);

  // The text of the tag whose "[" was just read, when all of it up to its
  // "]" lies in the script's buffer and it is no header line (which is read
  // in pieces); it is consumed then.
  bool tag_in_buffer(std::string_view& text);

  void tag(Place place);

  // One argument as a byte in hexadecimal; fails with the tag's usage otherwise.
  bool hex_argument(std::string_view arg, const Tag& known, Place place, std::uint8_t& byte);

  void wrong_count(const Tag& known, Place place);

  void build_tag(const Tag& known, const WrittenTag& written, Place place);

  // ---- header lines

  void start_header(Place place, int ended);

  // One byte of a header line, or its end.
  void header_argument();

  // After an error in a header line: the rest of the line is passed over, so
  // that the header lines after it are read as such.
  void give_up_header_line();

  void finish_header_line();

  static constexpr std::size_t kErrorsKept = 100;

  Source& in_;
  const ScriptTable* table_;
  const std::uint16_t* const pairs_ = pairs_by_character();
  int held_ = kNothingHeld;  // the byte peeked at
  std::string ahead_;        // bytes read ahead for a table's texts, from ahead_at_ on
  std::size_t ahead_at_ = 0;
  Place place_;              // of the next character
  std::uint8_t* w_ = nullptr;
  std::uint8_t* block_start_ = nullptr;  // of the block being filled
  std::uint64_t produced_ = 0;           // bytes of the blocks before it
  bool done_ = false;  // the script has ended
  bool stop_ = false;  // the element being read had an error
  std::optional<ScriptError> error_;  // the first
  std::vector<ScriptError> errors_;   // the first kErrorsKept
  std::uint64_t errors_not_kept_ = 0;

  bool at_start_ = true;      // nothing read yet but perhaps a byte-order mark
  bool header_lines_ = true;  // only header lines so far
  bool in_header_tag_ = false;
  Place header_place_;
  bool line_end_held_ = false;
  std::uint64_t zeros_left_ = 0;
  Place zeros_place_;
  Guard guard_ = Guard::kNone;
  Place guard_place_;
  bool cut_short_ = false;  // a tag with fewer bytes than its code was written
  Place cut_place_;
  std::string cut_name_;
};

}  // namespace zv
