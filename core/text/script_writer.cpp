// Writing the bytes a text script stands for: the block being filled, the
// guards that keep a byte written as itself from forming a code with the next,
// and the plain text and common tags that go from the script's buffer straight
// into the block.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "format.hpp"
#include "io.hpp"
#include "script_messages.hpp"
#include "script_parser.hpp"
#include "script_tag_names.hpp"
#include "script_tags.hpp"
#include "text_script.hpp"
#include "text_tokens.hpp"

namespace zv {

using namespace script;

// Turns a script into bytes one block at a time, for refill() to hand out. Each round first lets
// plain_text(), with common_tag(), copy what it can straight from the input buffer, then takes one
// slower step on whatever stopped it: zeros still owed, a header argument or an element. All of
// them advance the write position w_ and share the pending guard, the held line end and the place
// in the script, so unfinished work carries over from one block to the next. The last kElementRoom
// bytes are kept back, so that a step begun at or before `stop` has room to end.
std::size_t ScriptBuild::Parser::fill(std::uint8_t* out, std::size_t size) {
  w_ = out;
  block_start_ = out;
  std::uint8_t* const stop = out + size - kElementRoom;
  while (!done_ && w_ <= stop) {
    stop_ = false;
    if (plain_text_may_follow()) {
      plain_text(stop);
      // The copy may have ended past `stop`, where a further element would lack its room.
      if (w_ > stop) break;
    }
    if (zeros_left_ > 0) {
      // Zeros may use the whole rest of the block, since they can be split at any byte.
      put_zeros(static_cast<std::size_t>(out + size - w_));
    } else if (in_header_tag_) {
      header_argument();
    } else {
      element();
    }
  }
  produced_ += static_cast<std::uint64_t>(w_ - out);
  if (produced_ > kLargestExpanded && !error_) {
    fail_at(place_, "the script stands for more than " + std::to_string(kLargestExpanded) +
                        " bytes (4 GiB - 1), the most a game file can hold");
  }
  return static_cast<std::size_t>(w_ - out);
}

// Judges the byte that follows a guarded one. The guard is cleared first, so it covers a single
// byte, and the error names the place of the guarded element. For example, [zeros 2] before 'H'
// (0x48) would end in 00 48, the code of [blue].
void ScriptBuild::Parser::check_guard(std::uint8_t b) {
  const Guard guard = guard_;
  guard_ = Guard::kNone;
  if (guard == Guard::kHash && kGlyphCodes[b]) {
    fail_at(guard_place_, "'#' before " + shown_byte(b) + " makes the glyph code " + tag_of_bytes('#', b) +
                              " in the game; write that tag for the glyph, as nothing else can show it");
  } else if (guard == Guard::kDollar && kDollarCodeSizes[b] != 0) {
    fail_at(guard_place_, "'$' before " + shown_byte(b) + " makes the code " + tag_of_bytes('$', b) +
                              " in the game; write that tag for the code, as nothing else can show it");
  } else if (guard == Guard::kZeros && kZeroCodes[b]) {
    fail_at(guard_place_, "[zeros] before " + shown_byte(b) + " makes its last zero and " + shown_byte(b) +
                              " the code " + tag_of_bytes(0x00, b) +
                              "; write one zero fewer and that tag for the code");
  }
}

// Needs zeros_left_ and room both above 0, or the subtractions wrap. A count larger than the room
// spreads over several blocks: 20000 zeros with 16384 bytes free leave 3616 for the next fill().
void ScriptBuild::Parser::put_zeros(std::size_t room) {
  emit(0x00);  // through the guard of what came before
  --zeros_left_;
  const auto more = static_cast<std::size_t>(std::min<std::uint64_t>(zeros_left_, room - 1));
  std::memset(w_, 0, more);
  w_ += more;
  zeros_left_ -= more;
  if (zeros_left_ == 0) {
    // Set with the last zero, as that is the one the next byte could form a code with.
    guard_ = Guard::kZeros;
    guard_place_ = zeros_place_;
  }
}

// plain_text() writes past the guard and knows no table entries, so everything pending must be
// settled before it may run.
bool ScriptBuild::Parser::plain_text_may_follow() const {
  return table_ == nullptr && !at_start_ && guard_ == Guard::kNone && zeros_left_ == 0 && !in_header_tag_ &&
         !cut_short_ && nothing_held();
}

// Stops at the first thing it cannot settle and leaves it unconsumed, for fill() to pass to the
// slower path.
void ScriptBuild::Parser::plain_text(std::uint8_t* stop) {
  const std::uint8_t* const start = in_.buffered();
  const std::uint8_t* const end = start + in_.buffered_count();
  const std::uint8_t* p = start;
  std::uint8_t* w = w_;
  while (p != end && w <= stop) {
    const std::uint8_t b = *p;
    if (kPlainAscii[b]) {
      if (line_end_held_) *w++ = '\n';
      line_end_held_ = false;
      *w++ = b;
      ++p;
      ++place_.column;
    } else if (b == '\n') {
      // A line end is held until something follows it, because the one that ends the script stands
      // for no byte. In "a\n\nb" the second line end writes the first, and 'b' writes the second.
      if (line_end_held_) *w++ = '\n';
      line_end_held_ = true;
      ++place_.line;
      place_.column = 1;
      ++p;
    } else if ((b & 0xF0) == 0xE0 && end - p >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
      // E3 81 82 gives 0x3042, for example. A result below 0x800 is an overlong form and gets no
      // pair.
      const auto c = static_cast<std::uint32_t>((b & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
      const std::uint16_t pair = c >= 0x800 ? pairs_[c] : 0;  // surrogates and the mark have none
      if (pair == 0) break;
      if (line_end_held_) *w++ = '\n';
      line_end_held_ = false;
      w[0] = static_cast<std::uint8_t>(pair >> 8);
      w[1] = static_cast<std::uint8_t>(pair & 0xFF);
      w += 2;
      p += 3;
      ++place_.column;
    } else if (b == '[') {
      const std::uint8_t* const after = common_tag(p, end, w);
      // Nothing was written or changed, so the tag can be read again from its bracket.
      if (after == nullptr) break;
      p = after;
    } else {
      break;
    }
  }
  if (p != start) header_lines_ = false;
  in_.consume(static_cast<std::size_t>(p - start));
  w_ = w;
}

// Reads one complete tag at `p` and returns the position after it. Every nullptr comes before the
// first change to `w`, the held line end or the place, so the caller can fall back freely.
const std::uint8_t* ScriptBuild::Parser::common_tag(const std::uint8_t* p, const std::uint8_t* end, std::uint8_t*& w) {
  // This also covers key_at(), which loads 16 bytes from p + 1 however short the name is.
  if (end - p < 32) return nullptr;  // near the buffer's end element() reads it
  const std::size_t length = name_length(p + 1);
  // name_length() stops counting at 16, so a length of 16 may be the start of a longer name.
  const Tag* known = length > 0 && length < 16 ? tag_of_key(key_at(p + 1, length)) : nullptr;
  if (known == nullptr) return nullptr;
  const std::uint8_t* q = p + 1 + length;
  if (known->form == TagForm::kColour) {  // "[colour N]"
    // The digit is copied as its character: [colour 3] becomes 24 43 30 33.
    if (end - q < 3 || q[0] != ' ' || q[1] < '1' || q[1] > '7' || q[2] != ']') return nullptr;
    if (line_end_held_) *w++ = '\n';
    line_end_held_ = false;
    *w++ = '$';
    *w++ = 'C';
    *w++ = '0';
    *w++ = q[1];
    place_.column += static_cast<std::uint64_t>(q + 3 - p);
    return q + 3;
  }
  std::array<std::uint8_t, 2> args{};
  std::size_t count = 0;
  // Takes up to two arguments of one blank and two digits each; other spacing fails at the bracket
  // test below. [player 01 0A] becomes 24 41 01 0A.
  for (; count < 2 && end - q >= 4 && q[0] == ' '; ++count, q += 3) {
    const int high = hex_digit(q[1]);
    const int low = hex_digit(q[2]);
    if (high < 0 || low < 0) return nullptr;
    args[count] = static_cast<std::uint8_t>(high * 16 + low);
  }
  if (q == end || *q != ']') return nullptr;
  ++q;
  std::array<std::uint8_t, 4> bytes{};
  std::size_t size = 0;
  switch (known->form) {
    case TagForm::kFixed:
      if (count != 0) return nullptr;
      bytes = {known->code[0], known->code[1]};
      size = 2;
      break;
    case TagForm::kBytes:
      if (count != 2) return nullptr;  // cut short, or malformed
      bytes = {known->code[0], known->code[1], args[0], args[1]};
      size = 4;
      break;
    case TagForm::kGlyph:
      if (count != 1 || !kGlyphCodes[args[0]]) return nullptr;
      bytes = {'#', args[0]};
      size = 2;
      break;
    case TagForm::kByte:
      if (count != 1) return nullptr;
      bytes = {args[0]};
      size = 1;
      break;
    case TagForm::kPair:
      if (count != 2 || args[0] < kFirstLeadByte || args[0] > kLastLeadByte) return nullptr;
      bytes = {args[0], args[1]};
      size = 2;
      break;
    case TagForm::kColour:
    case TagForm::kZeros:
    case TagForm::kSeparator:
    case TagForm::kHeader: return nullptr;
  }
  std::uint64_t lines = 0;
  if (known->breaks_line) {  // its own line end, which must be known to be there or not
    if (end - q < 2) return nullptr;
    if (q[0] == '\n') {
      q += 1, lines = 1;
    } else if (q[0] == '\r') {
      // A carriage return without its line feed is left to element().
      if (q[1] != '\n') return nullptr;
      q += 2, lines = 1;
    }
  }
  if (line_end_held_) *w++ = '\n';
  line_end_held_ = false;
  // The surplus bytes are overwritten by later output, as `w` moves on by `size` alone.
  std::memcpy(w, bytes.data(), bytes.size());  // all four, whatever the size: the room is there
  w += size;
  if (lines != 0) {
    ++place_.line;
    place_.column = 1;
  } else {
    // What was read is all ASCII here, so bytes and characters count the same.
    place_.column += static_cast<std::uint64_t>(q - p);
  }
  return q;
}

ScriptBuild::ScriptBuild(Source& script, const ScriptTable* table) : parser_(std::make_unique<Parser>(script, table)) {}
// Defined here because destroying the parser needs its complete type.
ScriptBuild::~ScriptBuild() = default;

const std::optional<ScriptError>& ScriptBuild::error() const { return parser_->error(); }
const std::vector<ScriptError>& ScriptBuild::errors() const { return parser_->errors(); }
std::uint64_t ScriptBuild::errors_not_kept() const { return parser_->errors_not_kept(); }
std::uint64_t ScriptBuild::size() const { return size_; }

bool ScriptBuild::refill() {
  const std::size_t got = parser_->fill(block_.data(), block_.size());
  // An empty block means the end of the script.
  if (got == 0) return false;
  size_ += got;
  next_ = block_.data();
  end_ = block_.data() + got;
  return true;
}

BuiltScript build_script(std::string_view script, const ScriptTable* table) {
  MemorySource in({reinterpret_cast<const std::uint8_t*>(script.data()), script.size()});
  ScriptBuild build(in, table);
  BuiltScript built;
  std::array<std::uint8_t, 4096> block{};
  for (std::size_t got; (got = build.read(block.data(), block.size())) > 0;) {
    built.bytes.insert(built.bytes.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
  }
  // Errors are found while reading, so they are complete once the loop has ended.
  built.error = build.error();
  built.errors = build.errors();
  // With an error the bytes are no build of the script, so none are returned.
  if (built.error) built.bytes.clear();
  return built;
}

}  // namespace zv
