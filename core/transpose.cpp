#include "transpose.hpp"

#include <array>
#include <cstdint>


namespace zv {

namespace {

constexpr int kEnd = -1;

// The input of one conversion, with room for the two bytes a zero run puts
// back; bytes put back come out again, last put back first, before any new byte.
class Reader {
 public:
  explicit Reader(Source& in) : in_(in) {}

  int get() {
    if (held_ > 0) return held_bytes_[--held_];
    return in_.get();
  }

  void put_back(int byte) { held_bytes_[held_++] = static_cast<std::uint8_t>(byte); }

 private:
  Source& in_;
  std::array<std::uint8_t, 2> held_bytes_{};
  std::size_t held_ = 0;
};

class Writer {
 public:
  Writer(Sink& out, int options) : out_(out), options_(options) {}

  void text(std::string_view s) {
    out_.write(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  }
  void byte(int b) { out_.put(static_cast<std::uint8_t>(b)); }

  // Colour tags are consumed but not written while colours are off.
  void colour(std::string_view tag) {
    if ((options_ & kColourOffBit) == 0) text(tag);
  }

  bool jumping() const { return (options_ & kJumpBit) != 0; }

 private:
  Sink& out_;
  int options_;
};

constexpr std::string_view kBlue = "<font color=6666FF>";
constexpr std::string_view kRed = "<font color=FF0000>";
constexpr std::string_view kMagenta = "<font color=FF00FF>";
constexpr std::string_view kGreen = "<font color=00FF00>";
constexpr std::string_view kDeepBlue = "<font color=0000FF>";
constexpr std::string_view kGold = "<font color=FFCC00>";
constexpr std::string_view kBlack = "<font color=000000>";
constexpr std::string_view kWhite = "<font color=FFFFFF>";

constexpr std::string_view kRule = "<hr>\n<br soft>";
constexpr std::string_view kSoftBreak = "<br soft>";
constexpr std::string_view kLineBreak = "<br>\n";

// The code bytes of "#" that name a glyph image.
constexpr std::array<bool, 256> glyph_codes() {
  std::array<bool, 256> is_glyph{};
  for (int c : {0x23, 0x24, 0x40, 0x42, 0x43, 0x44, 0x46, 0x47, 0x48, 0x49, 0x4F, 0x50, 0x53,
                0x54, 0x55, 0x59, 0x69, 0x6B, 0x6C, 0x6D, 0x6E, 0x72, 0x73, 0x74, 0x77, 0x78,
                0x7A}) {
    is_glyph[static_cast<std::size_t>(c)] = true;
  }
  for (int c = 0x30; c <= 0x39; ++c) is_glyph[static_cast<std::size_t>(c)] = true;
  for (int c = 0x61; c <= 0x67; ++c) is_glyph[static_cast<std::size_t>(c)] = true;
  return is_glyph;
}
constexpr std::array<bool, 256> kGlyphCode = glyph_codes();

// A run of 0x00 after a 0x00 escape: drop the zeros, draw the rule, and let
// the next pass see 0x00 and the first other byte as a fresh escape.
void zero_run(Reader& in, Writer& out) {
  int b = in.get();
  while (b == 0x00) b = in.get();
  out.text(kRule);
  if (b == kEnd) return;
  in.put_back(b);
  in.put_back(0x00);
}

void zero_escape(Reader& in, Writer& out) {
  const int code = in.get();
  switch (code) {
    case 0x00: zero_run(in, out); return;
    case 0x48: out.colour(kBlue); return;
    case 0x49: out.colour(kRed); return;
    case 0x4A: out.colour(kMagenta); return;
    case 0x4B: out.colour(kGreen); return;
    case 0x4C: out.colour(kDeepBlue); return;
    case 0x4D: out.colour(kGold); return;
    case 0x4E: out.colour(kBlack); return;
    case 0x59: out.colour(kRed); return;
    case 0x5A: out.text(kSoftBreak); return;
    default:
      if (out.jumping()) out.text(kLineBreak);
      if (code != kEnd) in.put_back(code);
      return;
  }
}

void glyph_escape(Reader& in, Writer& out) {
  const int code = in.get();
  if (code != kEnd && kGlyphCode[static_cast<std::size_t>(code)]) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out.text("<img src=\"images/23");
    out.byte(kHex[code >> 4]);
    out.byte(kHex[code & 0xF]);
    out.text(".png\">");
    return;
  }
  out.byte('#');
  if (code != kEnd) in.put_back(code);
}

// The seven colours of a $C sequence, digits 1 to 7.
void colour_digit(Reader& in, Writer& out) {
  in.get();  // skipped, whatever it holds
  switch (in.get()) {
    case 0x31: out.colour(kBlue); return;
    case 0x32: out.colour(kRed); return;
    case 0x33: out.colour(kMagenta); return;
    case 0x34: out.colour(kGreen); return;
    case 0x35: out.colour(kDeepBlue); return;
    case 0x36: out.colour(kGold); return;
    case 0x37: out.colour(kWhite); return;
    default: return;  // no colour, and the digit stays consumed
  }
}

void skip_two(Reader& in) {
  in.get();
  in.get();
}

void dollar_escape(Reader& in, Writer& out) {
  const int code = in.get();
  switch (code) {
    case 0x41:
    case 0x42: skip_two(in); out.text(" (player) "); return;
    case 0x43: colour_digit(in, out); return;
    case 0x44: out.text("\n<br soft>-darken screen and wait for input-<br>\n"); return;
    case 0x46: skip_two(in); out.text(" -char image- "); return;
    case 0x50: out.text("<p>\n"); return;
    case 0x52: out.text("<br soft>\n"); return;
    case 0x57: out.text("\n<br soft> -Press A to Continue-"); return;
    default:
      out.byte('$');
      if (code != kEnd) in.put_back(code);
      return;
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

constexpr int kFirstLead = 0xA1;
constexpr int kLastLead = 0xCF;

// Every pair worked out once, so that the hot loop only looks it up (24 KiB).
constexpr auto kRecodedPairs = [] {
  std::array<std::array<std::uint8_t, 2>, (kLastLead - kFirstLead + 1) * 256> pairs{};
  for (int lead = kFirstLead; lead <= kLastLead; ++lead) {
    for (int trail = 0; trail < 256; ++trail) {
      pairs[static_cast<std::size_t>((lead - kFirstLead) * 256 + trail)] = recoded(lead, trail);
    }
  }
  return pairs;
}();

void double_byte(Reader& in, Writer& out, int lead) {
  const int trail = in.get();
  if (trail == kEnd) return;  // half a character shows as nothing
  const auto& pair = kRecodedPairs[static_cast<std::size_t>((lead - kFirstLead) * 256 + trail)];
  out.byte(pair[0]);
  out.byte(pair[1]);
}

}  // namespace

void transpose(Source& source, Sink& sink, int options) {
  Reader in(source);
  Writer out(sink, options);
  for (int x = in.get(); x != kEnd; x = in.get()) {
    if (x == 0x00) {
      zero_escape(in, out);
    } else if (x == 0x23) {
      glyph_escape(in, out);
    } else if (x == 0x24) {
      dollar_escape(in, out);
    } else if (x <= 0x7E) {
      out.byte(x);
    } else if (x >= kFirstLead && x <= kLastLead) {
      double_byte(in, out, x);
    }
    // 0x7F to 0xA0 and 0xD0 to 0xFF are dropped.
  }
}

}  // namespace zv
