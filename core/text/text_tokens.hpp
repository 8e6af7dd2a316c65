// The games' text bytes as tokens: one token for every pass the conversion
// makes (an ASCII run for a stretch of plain bytes), so that every byte of the
// input belongs to exactly one token and the tokens, put back together, give
// the input again. The page renderer (transpose) and the script writer both
// work over these tokens.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "io.hpp"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace zv {

enum class TextTokenKind : std::uint8_t {
  kAscii,          // a run of bytes 0x01..0x22, 0x25..0x7E, shown as they are
  kZeroCode,       // 0x00 and one of its code bytes: a colour or the soft break
  kZeroRun,        // zeros after a 0x00 escape whose code byte is 0x00: `zeros` of them
  kUnhandledZero,  // 0x00 before a byte that is no code of it, or as the last byte
  kGlyph,          // "#" and a glyph code
  kLoneHash,       // "#" before a byte that is no glyph code, or as the last byte
  kDollarCode,     // "$", a code letter and all its argument bytes (2 to 4 bytes)
  kLoneDollar,     // "$" before a byte that is no code letter, or as the last byte
  kDoubleByte,     // a lead byte 0xA1..0xCF and the byte after it, whatever it holds
  kNoClass,        // one byte of 0x7F..0xA0 or 0xD0..0xFF
  kCutShort,       // a "$" code missing argument bytes, or a lead byte, at the end of the input
};

struct TextToken {
  TextTokenKind kind;
  // The token's bytes; valid only while the token is handled. Empty for kZeroRun.
  std::span<const std::uint8_t> bytes;
  std::uint64_t zeros = 0;  // kZeroRun: how many zero bytes the run holds
};

enum class ByteClass : std::uint8_t { kAscii, kZero, kHash, kDollar, kLead, kNone };

constexpr ByteClass byte_class(std::uint8_t b) {
  if (b == 0x00) return ByteClass::kZero;
  if (b == 0x23) return ByteClass::kHash;
  if (b == 0x24) return ByteClass::kDollar;
  if (b <= 0x7E) return ByteClass::kAscii;
  if (b >= 0xA1 && b <= 0xCF) return ByteClass::kLead;
  return ByteClass::kNone;
}


inline constexpr std::uint8_t kFirstLeadByte = 0xA1;
inline constexpr std::uint8_t kLastLeadByte = 0xCF;

// The code bytes that follow a 0x00 escape as a code: seven colours, the
// second red (0x59) and the soft break (0x5A).
constexpr bool is_zero_code(std::uint8_t code) {
  return (code >= 0x48 && code <= 0x4E) || code == 0x59 || code == 0x5A;
}

// The 44 code bytes of "#" that name a glyph image.
constexpr bool is_glyph_code(std::uint8_t code) {
  constexpr std::string_view kGlyphs = "#$0123456789@BCDFGHIOPSTUYabcdefgiklmnrstwxz";
  return code != 0 && kGlyphs.find(static_cast<char>(code)) != std::string_view::npos;
}

// How many bytes a "$" code takes with its arguments: 4 for A, B, C and F,
// 2 for D, P, R and W, 0 for a byte that is no "$" code.
constexpr std::size_t dollar_code_size(std::uint8_t code) {
  switch (code) {
    case 'A': case 'B': case 'C': case 'F': return 4;
    case 'D': case 'P': case 'R': case 'W': return 2;
    default: return 0;
  }
}

// The same three, looked up.
template <class Value, class Of>
constexpr std::array<Value, 256> byte_table(Of of) {
  std::array<Value, 256> table{};
  for (int b = 0; b < 256; ++b) table[static_cast<std::size_t>(b)] = static_cast<Value>(of(static_cast<std::uint8_t>(b)));
  return table;
}
inline constexpr auto kZeroCodes = byte_table<bool>(is_zero_code);
inline constexpr auto kGlyphCodes = byte_table<bool>(is_glyph_code);
inline constexpr auto kDollarCodeSizes = byte_table<std::uint8_t>(dollar_code_size);
inline constexpr auto kByteClasses = byte_table<ByteClass>(byte_class);

// Up to 64 bytes of plain text: ASCII bytes and whole double-byte characters,
// the kAscii and kDoubleByte tokens that follow one another, as one piece.
// The 128 bytes at `at` may be read, whatever `size` is, so that its pieces
// can be copied in blocks of fixed size.
struct PlainBlock {
  const std::uint8_t* at;
  std::size_t size;     // 1 to 64
  std::uint64_t pairs;  // bit i set: a double-byte character starts at at[i]
};

namespace plain_detail {

// Bit i of `lead` tells whether p[i] is a lead byte, of `plain` whether it is
// ASCII or a lead byte, for the 64 bytes at p.
struct Masks {
  std::uint64_t lead;
  std::uint64_t plain;
};

// The masks byte by byte, through the class table.
inline Masks masks_by_table(const std::uint8_t* p) {
  Masks m{0, 0};
  for (int i = 0; i < 64; ++i) {
    const ByteClass c = kByteClasses[p[i]];
    m.lead |= static_cast<std::uint64_t>(c == ByteClass::kLead) << i;
    m.plain |= static_cast<std::uint64_t>(c == ByteClass::kLead || c == ByteClass::kAscii) << i;
  }
  return m;
}

#if defined(__SSE2__) || defined(_M_X64)
// The same sixteen bytes at a time.
inline Masks masks_of(const std::uint8_t* p) {
  const __m128i lead_base = _mm_set1_epi8(static_cast<char>(kFirstLeadByte));
  const __m128i lead_span = _mm_set1_epi8(static_cast<char>(kLastLeadByte - kFirstLeadByte));
  const __m128i one = _mm_set1_epi8(1);
  const __m128i ascii_span = _mm_set1_epi8(0x7E - 0x01);
  const __m128i hash = _mm_set1_epi8(0x23);
  const __m128i dollar = _mm_set1_epi8(0x24);
  Masks m{0, 0};
  for (int i = 0; i < 4; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    // x in [lo, lo + span] exactly when x - lo, wrapped, is at most span.
    const __m128i from_lead = _mm_sub_epi8(v, lead_base);
    const __m128i lead = _mm_cmpeq_epi8(_mm_min_epu8(from_lead, lead_span), from_lead);
    const __m128i from_one = _mm_sub_epi8(v, one);
    const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(from_one, ascii_span), from_one);
    const __m128i escapes = _mm_or_si128(_mm_cmpeq_epi8(v, hash), _mm_cmpeq_epi8(v, dollar));
    const __m128i plain = _mm_or_si128(_mm_andnot_si128(escapes, low), lead);
    m.lead |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(lead))) << (16 * i);
    m.plain |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(plain))) << (16 * i);
  }
  return m;
}
#else
inline Masks masks_of(const std::uint8_t* p) { return masks_by_table(p); }
#endif

// The trail bytes among 64 bytes that start at a token boundary, given the
// lead-class bytes: a lead byte takes the next byte as its trail, unless it is
// a trail itself. So in a run of lead-class bytes every second one is a trail,
// counted from the run's start, and the byte after a run of odd length too.
// Runs that start on an odd bit are made to count from an even one by adding
// their start bits (the carry runs through each run), which flips their parity.
constexpr std::uint64_t trails_of(std::uint64_t lead) {
  constexpr std::uint64_t kEvenBits = 0x5555555555555555u;
  const std::uint64_t follows_lead = lead << 1;
  const std::uint64_t odd_starts = lead & ~kEvenBits & ~follows_lead;
  const std::uint64_t even_start_runs = odd_starts + lead;
  return (kEvenBits ^ (even_start_runs << 1)) & follows_lead;
}

}  // namespace plain_detail

// The plain block at `p`, a token boundary, where 64 bytes may be read even
// past `end`; what lies at or past `end` counts for nothing. The block ends
// before the first byte of another class that is no trail byte, and before a
// lead byte whose trail byte is not in the block. `more` tells whether plain
// text may go on after it.
struct PlainScan {
  PlainBlock block;
  bool more;
};

inline PlainScan scan_plain(const std::uint8_t* p, const std::uint8_t* end) {
  const auto left = static_cast<std::size_t>(end - p);
  const std::size_t n = left < 64 ? left : 64;
  const std::uint64_t valid = n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
  const plain_detail::Masks m = plain_detail::masks_of(p);
  const std::uint64_t trails = plain_detail::trails_of(m.lead);
  const std::uint64_t stops = (~m.plain & ~trails) | ~valid;
  std::size_t size = stops == 0 ? 64 : static_cast<std::size_t>(std::countr_zero(stops));
  std::uint64_t pairs = m.lead & ~trails;
  if (size < 64) pairs &= (std::uint64_t{1} << size) - 1;
  bool more = size == 64;
  // A character whose trail byte lies past the block or the input ends the block before it.
  if (size > 0 && (pairs >> (size - 1)) & 1) {
    --size;
    pairs &= ~(std::uint64_t{1} << size);
    more = n == 64 && size == 63;
  }
  return {{p, size, pairs}, more};
}

// Splits a plain block into its tokens: double-byte characters, and the ASCII
// runs between them.
template <class Each>
void for_each_plain_token(const PlainBlock& block, Each&& each) {
  std::size_t at = 0;
  for (std::uint64_t pairs = block.pairs; pairs != 0; pairs &= pairs - 1) {
    const auto start = static_cast<std::size_t>(std::countr_zero(pairs));
    if (start > at) each(TextToken{TextTokenKind::kAscii, {block.at + at, start - at}, 0});
    each(TextToken{TextTokenKind::kDoubleByte, {block.at + start, 2}, 0});
    at = start + 2;
  }
  if (block.size > at) each(TextToken{TextTokenKind::kAscii, {block.at + at, block.size - at}, 0});
}

// Cuts a byte stream into tokens and hands each to `handler.token(const TextToken&)`.
// Bytes may come in blocks of any size (feed); finish() ends the input. A token
// is handed on once its bytes are all known, so the tokens do not depend on
// where the blocks end, except that an ASCII run may come in several pieces.
// A handler that has `plain(const PlainBlock&)` gets the kAscii and kDoubleByte
// tokens that follow one another in blocks instead (for_each_plain_token
// splits a block): they mix at random in the games' text, and a block is
// found with masks, with no branch that depends on which of the two comes next.
// Memory is fixed: one block and the zero count of an open run.
template <class Handler>
class TextTokenizer {
 public:
  explicit TextTokenizer(Handler& handler) : handler_(handler) {}
  TextTokenizer(const TextTokenizer&) = delete;
  TextTokenizer& operator=(const TextTokenizer&) = delete;

  void feed(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
      const std::size_t take = std::min(size, kBlockSize - used_);
      std::memcpy(buffer_.data() + used_, data, take);
      used_ += take;
      data += take;
      size -= take;
      scan(false);
    }
  }
  void feed(std::span<const std::uint8_t> data) { feed(data.data(), data.size()); }

  // Reads `in` to its end, then finishes.
  void feed_all(Source& in) {
    for (;;) {
      const std::size_t got = in.read(buffer_.data() + used_, kBlockSize - used_);
      if (got == 0) break;
      used_ += got;
      scan(false);
    }
    finish();
  }

  // The bytes still held are the end of the input.
  void finish() { scan(true); }

 private:
  // The longest token of a fixed size ("$", a code and two arguments): a token
  // starts only where this many bytes are known, or the input has ended.
  static constexpr std::size_t kLongest = 4;

  void emit(TextTokenKind kind, const std::uint8_t* p, std::size_t size) {
    handler_.token(TextToken{kind, {p, size}, 0});
  }
  void emit_zeros(std::uint64_t count) { handler_.token(TextToken{TextTokenKind::kZeroRun, {}, count}); }

  // The tokens of the buffered bytes; what cannot be decided yet moves to the
  // front of the buffer for the next block.
  void scan(bool at_end) {
    const std::uint8_t* p = buffer_.data();
    const std::uint8_t* const end = p + used_;
    if (open_run_ > 0) p = continue_zero_run(p, end, at_end);
    while (p != end && (at_end || static_cast<std::size_t>(end - p) >= kLongest) && open_run_ == 0) {
      p = one_token(p, end, at_end);
    }
    used_ = static_cast<std::size_t>(end - p);
    std::memmove(buffer_.data(), p, used_);
  }

  // One token at `p` (with kLongest bytes known, or at the end of the input);
  // returns where the next one starts.
  const std::uint8_t* one_token(const std::uint8_t* p, const std::uint8_t* end, bool at_end) {
    const auto left = static_cast<std::size_t>(end - p);
    switch (kByteClasses[*p]) {
      case ByteClass::kLead:
        if (left < 2) {
          emit(TextTokenKind::kCutShort, p, 1);
          return end;
        }
        return plain_text(p, end);
      case ByteClass::kAscii:
        if (left < 2) {
          emit(TextTokenKind::kAscii, p, 1);
          return end;
        }
        return plain_text(p, end);
      case ByteClass::kZero: return zero_escape(p, end, at_end);
      case ByteClass::kHash:
        if (left >= 2 && kGlyphCodes[p[1]]) {
          emit(TextTokenKind::kGlyph, p, 2);
          return p + 2;
        }
        emit(TextTokenKind::kLoneHash, p, 1);
        return p + 1;
      case ByteClass::kDollar: {
        const std::size_t size = left >= 2 ? kDollarCodeSizes[p[1]] : 0;
        if (size == 0) {
          emit(TextTokenKind::kLoneDollar, p, 1);
          return p + 1;
        }
        if (left < size) {
          emit(TextTokenKind::kCutShort, p, left);
          return end;
        }
        emit(TextTokenKind::kDollarCode, p, size);
        return p + size;
      }
      case ByteClass::kNone: break;
    }
    emit(TextTokenKind::kNoClass, p, 1);
    return p + 1;
  }

  // The ASCII runs and double-byte characters at `p`, which holds an ASCII
  // byte or a lead byte, with at least one byte after it.
  const std::uint8_t* plain_text(const std::uint8_t* p, const std::uint8_t* end) {
    for (;;) {
      const PlainScan scan = scan_plain(p, end);
      if (scan.block.size == 0) return p;
      if constexpr (requires { handler_.plain(scan.block); }) {
        handler_.plain(scan.block);
      } else {
        for_each_plain_token(scan.block, [this](const TextToken& t) { handler_.token(t); });
      }
      p += scan.block.size;
      if (!scan.more) return p;
    }
  }

  const std::uint8_t* zero_escape(const std::uint8_t* p, const std::uint8_t* end, bool at_end) {
    if (end - p < 2 || p[1] != 0x00) {
      if (end - p >= 2 && kZeroCodes[p[1]]) {
        emit(TextTokenKind::kZeroCode, p, 2);
        return p + 2;
      }
      emit(TextTokenKind::kUnhandledZero, p, 1);
      return p + 1;
    }
    open_run_ = 1;  // the escape; the code byte 0x00 is counted from here on
    return continue_zero_run(p + 1, end, at_end);
  }

  // Counts the zeros of an open run from `p`, which points at one of them. The
  // run's last zero, when a byte other than 0x00 follows, is the escape of that
  // byte and stays out of the run. When the block ends inside the run, its last
  // zero stays behind for the next block.
  const std::uint8_t* continue_zero_run(const std::uint8_t* p, const std::uint8_t* end, bool at_end) {
    const std::uint8_t* q = p;
    while (q != end && *q == 0x00) ++q;
    const auto zeros = static_cast<std::uint64_t>(q - p);
    if (q == end && at_end) {
      emit_zeros(open_run_ + zeros);
      open_run_ = 0;
      return end;
    }
    if (q == end) {  // more zeros may follow in the next block
      open_run_ += zeros - 1;
      return q - 1;
    }
    emit_zeros(open_run_ + zeros - 1);
    open_run_ = 0;
    return q - 1;
  }

  Handler& handler_;
  // The block, and as many bytes more as a plain block lets its handler read.
  static constexpr std::size_t kBlockSize = std::size_t{1} << 14;
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(kBlockSize + 128);
  std::size_t used_ = 0;
  std::uint64_t open_run_ = 0;  // zeros of a run already counted, whose end is not yet known
};

// A Sink that tokenizes what is written to it, for producers that push their
// bytes (the decoder); call finish() after the last byte.
template <class Handler>
class TokenizingSink final : public Sink {
 public:
  explicit TokenizingSink(Handler& handler) : tokenizer_(handler) {}
  ~TokenizingSink() override = default;

  void finish() {
    flush();
    tokenizer_.finish();
  }

 private:
  bool drain(const std::uint8_t* data, std::size_t count) override {
    tokenizer_.feed(data, count);
    return true;
  }
  TextTokenizer<Handler> tokenizer_;
};

}  // namespace zv
