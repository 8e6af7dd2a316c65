// Reading a text script back into the bytes it stands for, one element
// (a character, a line end or a tag) at a time.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "format.hpp"
#include "script_table.hpp"
#include "script_tags.hpp"
#include "text_characters.hpp"
#include "text_script.hpp"
#include "text_tokens.hpp"

namespace zv {

namespace {

using script::Tag;
using script::TagForm;

constexpr int kEnd = -1;
constexpr int kNothingHeld = -2;

int hex_digit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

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

// The characters of tag names (looked up one by one where the machine has no SSE2).
[[maybe_unused]] constexpr std::array<bool, 256> kNameCharacters = [] {
  std::array<bool, 256> name{};
  for (int c = 'a'; c <= 'z'; ++c) name[static_cast<std::size_t>(c)] = true;
  for (int c = '0'; c <= '9'; ++c) name[static_cast<std::size_t>(c)] = true;
  name['-'] = true;
  return name;
}();

// A tag name of up to 16 characters as two words, zero after its end, so
// that names compare in two steps; longer names are no tag's.
struct NameKey {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  constexpr bool operator==(const NameKey&) const = default;
};

constexpr NameKey name_key(std::string_view name) {
  NameKey key;
  for (std::size_t i = 0; i < name.size() && i < 16; ++i) {
    const auto c = static_cast<std::uint64_t>(static_cast<unsigned char>(name[i]));
    (i < 8 ? key.low : key.high) |= c << (8 * (i % 8));
  }
  return key;
}

// The tags by a hash of their names, for one look-up per tag read.
constexpr std::size_t kTagSlots = 64;
constexpr std::size_t slot_of(const NameKey& key) {
  return static_cast<std::size_t>(((key.low ^ (key.high * 31)) * 0x9E3779B97F4A7C15u) >> 58);
}

struct TagSlot {
  NameKey key;
  int tag = -1;  // an index of kTags; an index rather than a pointer, for every compiler's constant evaluation
};

constexpr auto kTagsByName = [] {
  std::array<TagSlot, kTagSlots> slots{};
  for (std::size_t t = 0; t < script::kTagCount; ++t) {
    const NameKey key = name_key(script::kTags[t].name);
    std::size_t at = slot_of(key);
    while (slots[at].tag != -1) at = (at + 1) % kTagSlots;
    slots[at] = {key, static_cast<int>(t)};
  }
  return slots;
}();

const Tag* tag_of_key(const NameKey& key) {
  for (std::size_t at = slot_of(key); kTagsByName[at].tag != -1; at = (at + 1) % kTagSlots) {
    if (kTagsByName[at].key == key) return &script::kTags[static_cast<std::size_t>(kTagsByName[at].tag)];
  }
  return nullptr;
}

const Tag* tag_named(std::string_view name) {
  if (name.empty() || name.size() > 16) return nullptr;
  return tag_of_key(name_key(name));
}

// How many of the 16 bytes at `p` begin a tag name (a-z, 0-9, "-"), and the
// key of those, all without a loop over the name where the machine allows.
#if defined(__SSE2__) || defined(_M_X64)
std::size_t name_length(const std::uint8_t* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const auto in_range = [&v](char low, char high) {
    const __m128i from_low = _mm_sub_epi8(v, _mm_set1_epi8(low));
    const __m128i span = _mm_set1_epi8(static_cast<char>(high - low));
    return _mm_cmpeq_epi8(_mm_min_epu8(from_low, span), from_low);
  };
  const __m128i name = _mm_or_si128(_mm_or_si128(in_range('a', 'z'), in_range('0', '9')),
                                    _mm_cmpeq_epi8(v, _mm_set1_epi8('-')));
  const auto others = static_cast<unsigned>(~_mm_movemask_epi8(name)) | 0x10000u;
  return static_cast<std::size_t>(std::countr_zero(others));
}
#else
std::size_t name_length(const std::uint8_t* p) {
  std::size_t length = 0;
  while (length < 16 && kNameCharacters[p[length]]) ++length;
  return length;
}
#endif

NameKey key_at(const std::uint8_t* p, std::size_t length) {
  if constexpr (std::endian::native == std::endian::little) {
    NameKey key;
    std::memcpy(&key.low, p, 8);
    std::memcpy(&key.high, p + 8, 8);
    const auto keep = [](std::size_t bytes) {
      return bytes >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * bytes)) - 1;
    };
    key.low &= keep(length);
    key.high &= keep(length > 8 ? length - 8 : 0);
    return key;
  } else {
    return name_key({reinterpret_cast<const char*>(p), length});
  }
}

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

// The ASCII bytes that stand for themselves wherever they are: printable, but
// "[", which opens a tag, and "#" and "$", which must not open a code.
constexpr std::array<bool, 256> kPlainAscii = [] {
  std::array<bool, 256> plain{};
  for (std::size_t b = 0x20; b <= 0x7E; ++b) plain[b] = b != '[' && b != '#' && b != '$';
  return plain;
}();

// Where the text of a tag ends: at its "]", or, too early, at a line end or a "[".
constexpr std::array<bool, 256> kEndsTagText = [] {
  std::array<bool, 256> ends{};
  for (char c : {']', '\n', '\r', '['}) ends[static_cast<unsigned char>(c)] = true;
  return ends;
}();

struct Place {
  std::uint64_t line = 1;
  std::uint64_t column = 1;
};

// A tag's name and arguments as written (views of the text between its
// brackets): enough of them for any tag, and their number.
struct WrittenTag {
  static constexpr std::size_t kMostArgs = 3;

  std::string_view name;
  std::array<std::string_view, kMostArgs> args;
  std::size_t arg_count = 0;  // may exceed kMostArgs; only the first are kept
};

// The name and arguments of the text between a tag's brackets, split at blanks.
WrittenTag split_tag(std::string_view text) {
  WrittenTag written;
  std::size_t at = text.find(' ');
  written.name = text.substr(0, at);
  while (at != std::string_view::npos) {
    const std::size_t from = at + 1;
    at = text.find(' ', from);
    const std::string_view arg = text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from);
    if (arg.empty()) continue;  // more blanks between arguments
    if (written.arg_count < WrittenTag::kMostArgs) written.args[written.arg_count] = arg;
    ++written.arg_count;
  }
  return written;
}

// The most of a tag's text that is read (the header lines, which may be long,
// are read apart); what lies beyond only has to be passed over.
constexpr std::size_t kLongestTag = 256;

}  // namespace

class ScriptBuild::Parser {
 public:
  Parser(Source& in, const ScriptTable* table) : in_(in), table_(table) {}

  // The next bytes into `out` (room for `size`, at least kElementRoom); 0 at
  // the end of the script or after an error.
  std::size_t fill(std::uint8_t* out, std::size_t size) {
    w_ = out;
    block_start_ = out;
    std::uint8_t* const stop = out + size - kElementRoom;
    while (!done_ && w_ <= stop) {
      stop_ = false;
      if (plain_text_may_follow()) {
        plain_text(stop);
        if (w_ > stop) break;
      }
      if (zeros_left_ > 0) {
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

  const std::optional<ScriptError>& error() const { return error_; }
  const std::vector<ScriptError>& errors() const { return errors_; }
  std::uint64_t errors_not_kept() const { return errors_not_kept_; }

  static constexpr std::size_t kElementRoom = 8;  // the most bytes one element writes at once

 private:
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
  void check_guard(std::uint8_t b) {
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

  void put_zeros(std::size_t room) {
    emit(0x00);  // through the guard of what came before
    --zeros_left_;
    const auto more = static_cast<std::size_t>(std::min<std::uint64_t>(zeros_left_, room - 1));
    std::memset(w_, 0, more);
    w_ += more;
    zeros_left_ -= more;
    if (zeros_left_ == 0) {
      guard_ = Guard::kZeros;
      guard_place_ = zeros_place_;
    }
  }

  // Notes an error and gives up the element where it lies; reading goes on
  // with the next one, so that one run reports every error. One error per element.
  void fail_at(Place place, std::string message) {
    if (stop_) return;
    stop_ = true;
    if (!error_) error_ = ScriptError{place.line, place.column, message};
    if (errors_.size() < kErrorsKept) {
      errors_.push_back(ScriptError{place.line, place.column, std::move(message)});
    } else {
      ++errors_not_kept_;
    }
  }

  // ---- plain text, most of a script

  // Nothing pending that an element must see first.
  bool plain_text_may_follow() const {
    return table_ == nullptr && !at_start_ && guard_ == Guard::kNone && zeros_left_ == 0 && !in_header_tag_ &&
           !cut_short_ && nothing_held();
  }

  // Printable ASCII but "[", "#" and "$", line feeds, and characters of three
  // UTF-8 bytes that the games have, straight from the script's buffer;
  // anything else is left for element().
  void plain_text(std::uint8_t* stop) {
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
        if (line_end_held_) *w++ = '\n';
        line_end_held_ = true;
        ++place_.line;
        place_.column = 1;
        ++p;
      } else if ((b & 0xF0) == 0xE0 && end - p >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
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

  // A well-formed tag of the kinds that make most of a script (fixed codes,
  // codes with their two argument bytes, glyphs, colours, bytes and pairs) at
  // `p`, whole in the buffer: its bytes go to `w`, and the returned place
  // follows it (and the line end it owns). nullptr, with nothing done, for
  // anything else, which element() then reads.
  const std::uint8_t* common_tag(const std::uint8_t* p, const std::uint8_t* end, std::uint8_t*& w) {
    if (end - p < 32) return nullptr;  // near the buffer's end element() reads it
    const std::size_t length = name_length(p + 1);
    const Tag* known = length > 0 && length < 16 ? tag_of_key(key_at(p + 1, length)) : nullptr;
    if (known == nullptr) return nullptr;
    const std::uint8_t* q = p + 1 + length;
    if (known->form == TagForm::kColour) {  // "[colour N]"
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
        if (q[1] != '\n') return nullptr;
        q += 2, lines = 1;
      }
    }
    if (line_end_held_) *w++ = '\n';
    line_end_held_ = false;
    std::memcpy(w, bytes.data(), bytes.size());  // all four, whatever the size: the room is there
    w += size;
    if (lines != 0) {
      ++place_.line;
      place_.column = 1;
    } else {
      place_.column += static_cast<std::uint64_t>(q - p);
    }
    return q;
  }

  // ---- elements

  void element() {
    const Place place = place_;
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
      if (peek() != '\n') return fail_at(place, "a carriage return that ends no line; write [byte 0D] for the byte");
      get();
      return line_end();
    }
    if (b == '[') {
      // A look at the buffer rather than peek(), so that the tag's text stays in one piece there.
      const bool next_in_buffer = nothing_held() && in_.buffered_count() > 0;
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
        guard_ = b == '#' ? Guard::kHash : Guard::kDollar;
        guard_place_ = place;
      }
      return;
    }
    const char32_t c = utf8_character(static_cast<std::uint8_t>(b), place);
    if (stop_) return;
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

  // The longest text of a table entry at the next character, built as the
  // entry's bytes; false when none begins there.
  bool table_entry() {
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
    for (std::size_t i = 0; i < size; ++i) get();
    at_start_ = false;
    before_text();
    for (std::uint8_t b : table_->entry(found).bytes) emit(b);
    return true;
  }

  // The rest of a UTF-8 sequence that starts with `b`; refuses what UTF-8 does not allow.
  char32_t utf8_character(std::uint8_t b, Place place) {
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
      const int next = peek();
      if (next < 0 || (next & 0xC0) != 0x80) {
        fail_at(place, "the script is not UTF-8 here (byte 0x" + hex_byte(b) + " starts a character that is cut short); save it as UTF-8");
        return 0;
      }
      get();
      c = (c << 6) | static_cast<char32_t>(next & 0x3F);
    }
    if (c < lowest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      fail_at(place, "the script is not UTF-8 here (byte 0x" + hex_byte(b) + " starts no valid character); save it as UTF-8");
      return 0;
    }
    return c;
  }

  // What every element of the text but a line end does first.
  void before_text() {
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

  // A line end is the byte 0x0A, unless it is the script's last: it is held
  // until something follows it.
  void line_end() {
    header_lines_ = false;
    if (cut_short_ && line_end_held_) {
      cut_short_ = false;
      return fail_at(cut_place_, cut_message());
    }
    if (line_end_held_) emit('\n');
    line_end_held_ = true;
  }

  std::string cut_message() const {
    return "[" + cut_name_ + "] holds fewer bytes than its code takes, which only the end of a file does; "
           "it can only be the last thing in the script";
  }

  // A line end right after a tag that breaks the line is the script's own.
  void skip_own_line_end() {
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

  // ---- tags

  // Reads up to the end of a name or an argument (kept up to `longest`
  // bytes): returns the character that ended it (' ' or ']'), or fails when
  // the line or the script ends first.
  int read_word(std::string& word, Place place, std::size_t longest) {
    for (;;) {
      const int c = peek();
      if (c == ' ' || c == ']') return get();
      if (c == kEnd || c == '\n' || c == '\r' || c == '[') {
        fail_at(place, "a tag that is not closed: ']' is missing before the end of the line; a bracket in the text is written [[");
        return kEnd;
      }
      get();
      if (word.size() < longest) word += static_cast<char>(c);
    }
  }

  // The text of the tag whose "[" was just read, when all of it up to its
  // "]" lies in the script's buffer and it is no header line (which is read
  // in pieces); it is consumed then.
  bool tag_in_buffer(std::string_view& text) {
    if (!nothing_held()) return false;
    const auto* const start = reinterpret_cast<const char*>(in_.buffered());
    const std::string_view rest(start, in_.buffered_count());
    std::size_t close = 0;
    while (close < rest.size() && !kEndsTagText[static_cast<unsigned char>(rest[close])]) ++close;
    if (close == rest.size() || rest[close] != ']') return false;
    text = rest.substr(0, close);
    if (text.starts_with("header") && (text.size() == 6 || text[6] == ' ')) return false;
    std::uint64_t characters = 1;  // the "]"
    for (char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    in_.consume(close + 1);
    place_.column += characters;
    return true;
  }

  void tag(Place place) {
    std::string_view text;
    std::string pieces;  // the tag's text, when it did not lie in the buffer whole
    if (!tag_in_buffer(text)) {
      int ended = read_word(pieces, place, kLongestTag);
      if (stop_) return;
      if (pieces == "header") return start_header(place, ended);
      while (ended == ' ') {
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
    const Tag* known = tag_named(written.name);
    if (known == nullptr) {
      return fail_at(place, joined({"unknown tag [", shown_text(written.name), "]; the nearest tag is [",
                                    nearest_tag(written.name.substr(0, 40)).name, "]"}));
    }
    if (known->form == TagForm::kHeader) {
      return fail_at(place, "a [header] line stands only at the start of the script, before the text");
    }
    before_text();
    if (stop_) return;
    build_tag(*known, written, place);
    if (!stop_ && known->breaks_line) skip_own_line_end();
  }

  // One argument as a byte in hexadecimal; fails with the tag's usage otherwise.
  bool hex_argument(std::string_view arg, const Tag& known, Place place, std::uint8_t& byte) {
    if (arg.size() == 2 && hex_digit(arg[0]) >= 0 && hex_digit(arg[1]) >= 0) {
      byte = static_cast<std::uint8_t>(hex_digit(arg[0]) * 16 + hex_digit(arg[1]));
      return true;
    }
    fail_at(place, joined({"[", known.name, "] takes bytes as two hexadecimal digits each, not '", shown_text(arg), "': ",
                           known.usage}));
    return false;
  }

  void wrong_count(const Tag& known, Place place) {
    fail_at(place, joined({"[", known.name, "] with the wrong number of arguments: ", known.usage}));
  }

  void build_tag(const Tag& known, const WrittenTag& written, Place place) {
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
          if (c < '0' || c > '9' || zeros > (UINT64_MAX - 9) / 10) valid = false;
          if (valid) zeros = zeros * 10 + static_cast<std::uint64_t>(c - '0');
        }
        if (!valid || zeros == 0) return fail_at(place, "[zeros] takes a count from 1, as in [zeros 4]");
        if (zeros > kLargestExpanded - produced_ - static_cast<std::uint64_t>(w_ - block_start_)) {
          return fail_at(place, "[zeros " + std::string(arg) + "] makes the file longer than " +
                                    std::to_string(kLargestExpanded) + " bytes (4 GiB - 1), the most a game file can hold");
        }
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

  // ---- header lines

  void start_header(Place place, int ended) {
    if (!header_lines_) {
      return fail_at(place, "a [header] line stands only at the start of the script, before the text");
    }
    header_place_ = place;
    in_header_tag_ = true;
    if (ended == ']') finish_header_line();
  }

  // One byte of a header line, or its end.
  void header_argument() {
    while (peek() == ' ') get();
    if (peek() == ']') {
      get();
      return finish_header_line();
    }
    const Place place = place_;
    std::string arg;
    const int ended = read_word(arg, header_place_, 8);
    std::uint8_t byte = 0;
    if (stop_ || !hex_argument(arg, *tag_named("header"), place, byte)) return give_up_header_line();
    emit(byte);
    if (ended == ']') finish_header_line();
  }

  // After an error in a header line: the rest of the line is passed over, so
  // that the header lines after it are read as such.
  void give_up_header_line() {
    in_header_tag_ = false;
    while (peek() != kEnd && peek() != '\n' && peek() != '\r') get();
    skip_own_line_end();
  }

  void finish_header_line() {
    in_header_tag_ = false;
    const int next = peek();
    if (next == kEnd) return;
    if (next == '\n' || next == '\r') return skip_own_line_end();
    fail_at(header_place_, "a [header] line holds its tag alone; the text starts on the line after it");
  }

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

ScriptBuild::ScriptBuild(Source& script, const ScriptTable* table) : parser_(std::make_unique<Parser>(script, table)) {}
ScriptBuild::~ScriptBuild() = default;

const std::optional<ScriptError>& ScriptBuild::error() const { return parser_->error(); }
const std::vector<ScriptError>& ScriptBuild::errors() const { return parser_->errors(); }
std::uint64_t ScriptBuild::errors_not_kept() const { return parser_->errors_not_kept(); }
std::uint64_t ScriptBuild::size() const { return size_; }

bool ScriptBuild::refill() {
  const std::size_t got = parser_->fill(block_.data(), block_.size());
  if (got == 0) return false;
  size_ += got;
  next_ = block_.data();
  end_ = block_.data() + got;
  return true;
}

std::span<const std::string_view> script_tag_names() {
  static const auto kNames = [] {
    std::array<std::string_view, script::kTagCount> names{};
    for (std::size_t i = 0; i < script::kTagCount; ++i) names[i] = script::kTags[i].name;
    return names;
  }();
  return kNames;
}

BuiltScript build_script(std::string_view script, const ScriptTable* table) {
  MemorySource in({reinterpret_cast<const std::uint8_t*>(script.data()), script.size()});
  ScriptBuild build(in, table);
  BuiltScript built;
  std::array<std::uint8_t, 4096> block{};
  for (std::size_t got; (got = build.read(block.data(), block.size())) > 0;) {
    built.bytes.insert(built.bytes.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
  }
  built.error = build.error();
  built.errors = build.errors();
  if (built.error) built.bytes.clear();
  return built;
}

}  // namespace zv
