#include "transpose.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "block_writer.hpp"
#include "text_tokens.hpp"

namespace zv {

namespace {

// Every text the page body is made of.
enum Text : std::uint8_t {
  kNothing, kBlue, kRed, kMagenta, kGreen, kDeepBlue, kGold, kBlack, kWhite, kRule, kSoftBreak,
  kLineBreak, kPlayer, kCharImage, kDarken, kParagraph, kReturn, kPressA, kGlyphImage, kTextCount
};

constexpr std::string_view kTexts[kTextCount] = {
    "",
    "<font color=6666FF>",
    "<font color=FF0000>",
    "<font color=FF00FF>",
    "<font color=00FF00>",
    "<font color=0000FF>",
    "<font color=FFCC00>",
    "<font color=000000>",
    "<font color=FFFFFF>",
    "<hr>\n<br soft>",
    "<br soft>",
    "<br>\n",
    " (player) ",
    " -char image- ",
    "\n<br soft>-darken screen and wait for input-<br>\n",
    "<p>\n",
    "<br soft>\n",
    "\n<br soft> -Press A to Continue-",
    "<img src=\"images/23XX.png\">",  // XX: the glyph code in hexadecimal
};
constexpr std::size_t kGlyphDigits = 19;  // where XX stands in the glyph's text

// All texts one after another, followed by as many spare bytes as the longest
// copy, so that each text is copied as one block of fixed size (no call, no
// branch on its length) and only its length counts.
constexpr std::size_t kCopySize = 64;
constexpr std::size_t kPoolSize = [] {
  std::size_t size = kCopySize;
  for (std::string_view text : kTexts) size += text.size();
  return size;
}();

struct Pool {
  std::array<std::uint8_t, kPoolSize> bytes{};
  std::array<std::uint16_t, kTextCount> offsets{};
};

constexpr Pool kPool = [] {
  Pool pool;
  std::size_t at = 0;
  for (std::size_t t = 0; t < kTextCount; ++t) {
    pool.offsets[t] = static_cast<std::uint16_t>(at);
    for (char c : kTexts[t]) pool.bytes[at++] = static_cast<std::uint8_t>(c);
  }
  return pool;
}();

static_assert([] {
  for (std::string_view text : kTexts) {
    if (text.size() > kCopySize) return false;
  }
  return true;
}());

// The colour of a code byte after 0x00 (0x48..0x4E, 0x59).
constexpr Text zero_code_colour(std::uint8_t code) {
  switch (code) {
    case 0x48: return kBlue;
    case 0x49: return kRed;
    case 0x4A: return kMagenta;
    case 0x4B: return kGreen;
    case 0x4C: return kDeepBlue;
    case 0x4D: return kGold;
    case 0x4E: return kBlack;
    case 0x59: return kRed;
    default: return kNothing;
  }
}

// The colour of a $C colour digit; nothing for a digit outside 1..7.
constexpr Text digit_colour(std::uint8_t digit) {
  switch (digit) {
    case 0x31: return kBlue;
    case 0x32: return kRed;
    case 0x33: return kMagenta;
    case 0x34: return kGreen;
    case 0x35: return kDeepBlue;
    case 0x36: return kGold;
    case 0x37: return kWhite;
    default: return kNothing;
  }
}

// The text of a "$" code other than C, by its code letter.
constexpr Text dollar_text(std::uint8_t code) {
  switch (code) {
    case 'A':
    case 'B': return kPlayer;
    case 'D': return kDarken;
    case 'F': return kCharImage;
    case 'P': return kParagraph;
    case 'R': return kReturn;
    case 'W': return kPressA;
    default: return kNothing;
  }
}

// EUC lead and trail byte to Shift_JIS, computed on 16-bit values, so that
// every trail byte, also outside 0xA1..0xFE, gives a defined pair.
constexpr std::array<std::uint8_t, 2> recoded(int lead, int trail) {
  auto x = static_cast<std::uint16_t>(lead);
  auto y = static_cast<std::uint16_t>(trail - 0x61);
  if (x % 2 == 0) {
    x = static_cast<std::uint16_t>(x - 1);
    y = static_cast<std::uint16_t>(y + 0x5E);
  }
  x = static_cast<std::uint16_t>(x - 0x20);
  x = static_cast<std::uint16_t>(x - (x - 0x81) / 2);
  if (x == 0x84) x = 0x87;  // rows 7 and 8 share the lead byte 0x87
  if (y > 0x7E) y = static_cast<std::uint16_t>(y + 1);
  if (x == 0x81 && y == 0xAC) {
    x = 0x87;
    y = 0x55;
  }
  return {static_cast<std::uint8_t>(x & 0xFF), static_cast<std::uint8_t>(y & 0xFF)};
}

// Every pair worked out once, so that the hot loop only looks it up (24 KiB).
constexpr auto kRecodedPairs = [] {
  std::array<std::array<std::uint8_t, 2>, (kLastLeadByte - kFirstLeadByte + 1) * 256> pairs{};
  for (int lead = kFirstLeadByte; lead <= kLastLeadByte; ++lead) {
    for (int trail = 0; trail < 256; ++trail) {
      pairs[static_cast<std::size_t>((lead - kFirstLeadByte) * 256 + trail)] = recoded(lead, trail);
    }
  }
  return pairs;
}();

// The page body, token by token.
class PageRenderer {
 public:
  PageRenderer(Sink& out, int options) : out_(out) {
    const bool colours = (options & kColourOffBit) == 0;
    const auto colour = [colours](Text text) { return colours ? text : kNothing; };
    for (int b = 0; b < 256; ++b) {
      const auto code = static_cast<std::uint8_t>(b);
      zero_code_text_[code] = code == 0x5A ? kSoftBreak : colour(zero_code_colour(code));
      digit_text_[code] = colour(digit_colour(code));
      dollar_text_[code] = dollar_text(code);
      // A "$" code cut short by the end writes its text as if its arguments
      // were there, except $C, whose colour digit is missing.
      cut_short_text_[code] = code == 'C' ? kNothing : dollar_text(code);
    }
    unhandled_zero_text_ = (options & kJumpBit) != 0 ? kLineBreak : kNothing;
  }

  // ASCII bytes pass as they are, so a block is copied whole and its
  // double-byte characters are then written over their places.
  void plain(const PlainBlock& block) {
    std::uint8_t* const w = out_.reserve(64);
    std::memcpy(w, block.at, 64);
    for (std::uint64_t pairs = block.pairs; pairs != 0; pairs &= pairs - 1) {
      const auto i = static_cast<std::size_t>(std::countr_zero(pairs));
      const auto& pair =
          kRecodedPairs[static_cast<std::size_t>((block.at[i] - kFirstLeadByte) * 256 + block.at[i + 1])];
      w[i] = pair[0];
      w[i + 1] = pair[1];
    }
    out_.advance(block.size);
  }

  void token(const TextToken& t) {
    const std::uint8_t* b = t.bytes.data();
    switch (t.kind) {
      case TextTokenKind::kAscii: out_.put(t.bytes); return;
      case TextTokenKind::kDoubleByte: {
        const auto& pair = kRecodedPairs[static_cast<std::size_t>((b[0] - kFirstLeadByte) * 256 + b[1])];
        std::uint8_t* w = out_.reserve(2);
        w[0] = pair[0];
        w[1] = pair[1];
        out_.advance(2);
        return;
      }
      case TextTokenKind::kZeroCode: put(zero_code_text_[b[1]]); return;
      case TextTokenKind::kZeroRun: put(kRule); return;
      case TextTokenKind::kUnhandledZero: put(unhandled_zero_text_); return;
      case TextTokenKind::kGlyph: glyph(b[1]); return;
      case TextTokenKind::kLoneHash: out_.put(std::uint8_t{'#'}); return;
      case TextTokenKind::kDollarCode: put(b[1] == 'C' ? digit_text_[b[3]] : dollar_text_[b[1]]); return;
      case TextTokenKind::kLoneDollar: out_.put(std::uint8_t{'$'}); return;
      case TextTokenKind::kCutShort:
        // Half a character at the end shows as nothing.
        if (t.bytes.size() >= 2) put(cut_short_text_[b[1]]);
        return;
      case TextTokenKind::kNoClass: return;  // dropped
    }
  }

 private:
  std::uint8_t* copy(Text text) {
    std::uint8_t* const w = out_.reserve(kCopySize);
    std::memcpy(w, kPool.bytes.data() + kPool.offsets[text], kCopySize);
    out_.advance(kTexts[text].size());
    return w;
  }
  void put(Text text) { copy(text); }

  void glyph(std::uint8_t code) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::uint8_t* const w = copy(kGlyphImage);
    w[kGlyphDigits] = static_cast<std::uint8_t>(kHex[code >> 4]);
    w[kGlyphDigits + 1] = static_cast<std::uint8_t>(kHex[code & 0xF]);
  }

  BlockWriter out_;
  std::array<Text, 256> zero_code_text_{};
  std::array<Text, 256> digit_text_{};
  std::array<Text, 256> dollar_text_{};
  std::array<Text, 256> cut_short_text_{};
  Text unhandled_zero_text_ = kNothing;
};

}  // namespace

void transpose(Source& source, Sink& sink, int options) {
  PageRenderer page(sink, options);
  TextTokenizer<PageRenderer> tokens(page);
  tokens.feed_all(source);
}

}  // namespace zv
