// The conversion of game text bytes, case by case, under the options that change it.
#include "transpose.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "io.hpp"
#include "trickle_source.hpp"

using namespace std::string_literals;

namespace {

constexpr int kNone = 0;
constexpr int kColourOff = zv::kColourOffBit;
constexpr int kJump = zv::kJumpBit;
// No option, each option alone, then all three together; pairs of options are not tried. Index 4
// is the full set.
constexpr int kEvery[] = {0, zv::kColourOffBit, zv::kMessagesBit, zv::kJumpBit,
                          zv::kColourOffBit | zv::kMessagesBit | zv::kJumpBit};

// Runs one conversion from memory to memory. The length is passed along, so zero bytes in the
// input count, and the inner block ends the sink's life before the output is read.
std::string convert(const std::string& input, int options) {
  zv::MemorySource in({reinterpret_cast<const std::uint8_t*>(input.data()), input.size()});
  std::vector<std::uint8_t> out;
  {
    zv::VectorSink sink(out);
    zv::transpose(in, sink, options);
  }
  return {out.begin(), out.end()};
}

std::string byte(int b) { return std::string(1, static_cast<char>(b)); }

// Inputs that hold a zero byte need the s suffix, since a plain literal would end at that byte
// when it becomes a string.
struct Row {
  std::string input;
  std::string written;
};

const std::string kBr = "<br>\n";
const std::string kRule = "<hr>\n<br soft>";

TEST(TransposeTableA, ColourCodesWriteTagsUnlessColoursAreOff) {
  const Row rows[] = {
      {"\x00H"s, "<font color=6666FF>"}, {"\x00I"s, "<font color=FF0000>"},
      {"\x00J"s, "<font color=FF00FF>"}, {"\x00K"s, "<font color=00FF00>"},
      {"\x00L"s, "<font color=0000FF>"}, {"\x00M"s, "<font color=FFCC00>"},
      {"\x00N"s, "<font color=000000>"}, {"\x00Y"s, "<font color=FF0000>"},
  };
  for (const Row& row : rows) {
    for (int options : kEvery) {
      // With colours off the tag disappears but both bytes of the code are still consumed; the x
      // after them shows that nothing more is taken.
      const std::string tag = (options & kColourOff) != 0 ? "" : row.written;
      EXPECT_EQ(convert(row.input + "x", options), tag + "x")
          << "code " << row.input[1] << " options " << options;
    }
  }
}

TEST(TransposeTableA, SoftBreakIgnoresTheOptions) {
  for (int options : kEvery) EXPECT_EQ(convert("\x00Zx"s, options), "<br soft>x");
}

// An unhandled code byte is put back and so handled by its own class next.
TEST(TransposeTableA, UnhandledCodeBreaksLinesOnlyWhenJumping) {
  // The literal is split because A is a hex digit: written together, \x00A would be the single
  // byte 0x0A.
  EXPECT_EQ(convert("\x00" "A"s, kNone), "A");
  EXPECT_EQ(convert("\x00" "A"s, kJump), kBr + "A");
  EXPECT_EQ(convert("\x00#O"s, kNone), "<img src=\"images/234F.png\">");
  EXPECT_EQ(convert("\x00$P"s, kJump), kBr + "<p>\n");
  EXPECT_EQ(convert("\x00\xA4\xA2"s, kNone), "\x82\xA0");
  // 0x7F itself writes nothing, yet the break for the unhandled code has already gone out.
  EXPECT_EQ(convert("\x00\x7F" "A"s, kJump), kBr + "A");
  const std::string handled = "\x00HIJKLMNYZ"s;
  // Starts at 1 because a second zero makes a zero run, which has rules of its own.
  for (int code = 1; code < 256; ++code) {
    if (handled.find(static_cast<char>(code)) != std::string::npos) continue;
    for (int options : kEvery) {
      const std::string lead = (options & kJump) != 0 ? kBr : "";
      // The expectation comes from converting the same bytes without the zero, so it holds for
      // each class of byte: after the optional break, the code must act as if it stood alone.
      EXPECT_EQ(convert("\x00"s + byte(code) + "q", options), lead + convert(byte(code) + "q", options))
          << "code " << code << " options " << options;
    }
  }
}

TEST(TransposeTableB, GlyphCodesBecomeImages) {
  EXPECT_EQ(convert("##", kNone), "<img src=\"images/2323.png\">");
  EXPECT_EQ(convert("#$", kNone), "<img src=\"images/2324.png\">");
  EXPECT_EQ(convert("#O", kNone), "<img src=\"images/234F.png\">");
  EXPECT_EQ(convert("#z", kNone), "<img src=\"images/237A.png\">");
  const std::string glyphs = "#$0123456789@BCDFGHIOPSTUYabcdefgiklmnrstwxz";
  // Guards the hand-written list against a lost or doubled character.
  ASSERT_EQ(glyphs.size(), 44u);
  static const char* kHex = "0123456789ABCDEF";
  for (char code : glyphs) {
    const auto c = static_cast<unsigned char>(code);
    // The image is named by the two bytes in hex: for z, 0x7A, the digits are 7 and A, giving
    // 237A.
    const std::string image = "<img src=\"images/23"s + kHex[c >> 4] + kHex[c & 15] + ".png\">";
    for (int options : kEvery) EXPECT_EQ(convert("#"s + code + "q", options), image + "q") << code;
  }
}

TEST(TransposeTableB, OtherCodesWriteTheHashAndStartTheNextPass) {
  EXPECT_EQ(convert("#A", kNone), "#A");
  // The $ completes the glyph code here, so P is plain text and no $P paragraph appears.
  EXPECT_EQ(convert("#$P", kNone), "<img src=\"images/2324.png\">P");
  EXPECT_EQ(convert("#\x00H"s, kNone), "#<font color=6666FF>");
  EXPECT_EQ(convert("#\xA4\xA2"s, kNone), "#\x82\xA0");
  const std::string glyphs = "#$0123456789@BCDFGHIOPSTUYabcdefgiklmnrstwxz";
  // Zero is included: after the hash it opens an escape like any other zero.
  for (int code = 0; code < 256; ++code) {
    if (glyphs.find(static_cast<char>(code)) != std::string::npos) continue;
    for (int options : kEvery) {
      std::string expected = "#";
      expected += convert(byte(code) + "q", options);
      std::string input = "#";
      input += byte(code);
      input += "q";
      EXPECT_EQ(convert(input, options), expected) << "code " << code;
    }
  }
}

// $A, $B and $F swallow the two bytes after them whatever they are, even a glyph or colour code,
// while $D, $P, $R and $W take none. After an unknown code only the dollar is written, and the
// next byte is read afresh, so $$P gives a dollar and a paragraph.
TEST(TransposeTableC, DollarCodes) {
  const Row rows[] = {
      {"$A##q", " (player) q"},
      {"$B\x00H" "q"s, " (player) q"},
      {"$F$Pq", " -char image- q"},
      {"$Dq", "\n<br soft>-darken screen and wait for input-<br>\nq"},
      {"$Pq", "<p>\nq"},
      {"$Rq", "<br soft>\nq"},
      {"$Wq", "\n<br soft> -Press A to Continue-q"},
      {"$1", "$1"},
      {"$E", "$E"},
      {"$$P", "$<p>\n"},
      {"$#O", "$<img src=\"images/234F.png\">"},
  };
  for (const Row& row : rows) {
    for (int options : kEvery) EXPECT_EQ(convert(row.input, options), row.written) << row.input;
  }
}

// The byte after $C is skipped and the one after that picks the colour, so $C12 means colour 2.
// Any value outside 1 to 7 writes no tag, but all four bytes are consumed.
TEST(TransposeTableD, ColourDigitsOfDollarC) {
  const Row rows[] = {
      {"$Cx1", "<font color=6666FF>"}, {"$Cx2", "<font color=FF0000>"},
      {"$Cx3", "<font color=FF00FF>"}, {"$Cx4", "<font color=00FF00>"},
      {"$Cx5", "<font color=0000FF>"}, {"$Cx6", "<font color=FFCC00>"},
      {"$C$7", "<font color=FFFFFF>"}, {"$C12", "<font color=FF0000>"},
      {"$Cx9", ""}, {"$Cx0", ""}, {"$Cx$", ""}, {"$Cx\x00"s, ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(convert(row.input + "q", kNone), row.written + "q") << row.input;
    EXPECT_EQ(convert(row.input + "q", kJump), row.written + "q") << row.input;
    EXPECT_EQ(convert(row.input + "q", kColourOff), "q") << row.input;
  }
}

// Two or more zeros draw one rule however long the run is. The byte after them is then read as if
// a single zero stood before it, so H sets a colour and A gets a line break when jumping.
TEST(TransposeZeroRun, DrawsARuleAndHandsTheNextByteToAFreshEscape) {
  EXPECT_EQ(convert("\x00\x00H"s, kNone), kRule + "<font color=6666FF>");
  EXPECT_EQ(convert("\x00\x00\x00" "A"s, kNone), kRule + "A");
  EXPECT_EQ(convert("\x00\x00\x00" "A"s, kJump), kRule + kBr + "A");
  EXPECT_EQ(convert("\x00\x00\x00\x00\x00Z"s, kNone), kRule + "<br soft>");
  EXPECT_EQ(convert("\x00\x00H"s, kColourOff), kRule);
  EXPECT_EQ(convert("\x00\x00\xA4\xA2"s, kJump), kRule + kBr + "\x82\xA0");
  // A run that reaches the end of input has no next byte, so no jump break follows the rule.
  EXPECT_EQ(convert("\x00\x00\x00\x00"s, kJump), kRule);
  EXPECT_EQ(convert("\x00\x00"s, kNone), kRule);
  EXPECT_EQ(convert("\x00\x00" "A\x00\x00" "B"s, kNone), kRule + "A" + kRule + "B");
}

TEST(TransposeBytes, AsciiPassesUnchangedAndNothingIsEscaped) {
  for (int b = 0x01; b <= 0x7E; ++b) {
    // These two open sequences of their own.
    if (b == '#' || b == '$') continue;
    EXPECT_EQ(convert(byte(b), kNone), byte(b)) << b;
  }
  EXPECT_EQ(convert("a<b>&c\r\nd", kEvery[4]), "a<b>&c\r\nd");
}

// A dropped byte takes no neighbour with it: the colour code or letter behind it is still
// converted, and even the jump option adds no break.
TEST(TransposeBytes, BytesOutsideEveryClassAreDroppedAlone) {
  for (int b : {0x7F, 0x80, 0xA0, 0xD0, 0xFF}) {
    EXPECT_EQ(convert(byte(b) + "\x00H"s, kNone), "<font color=6666FF>") << b;
  }
  for (int b = 0; b < 256; ++b) {
    if ((b >= 0x7F && b <= 0xA0) || b >= 0xD0) {
      EXPECT_EQ(convert(byte(b) + "A", kJump), "A") << b;
    }
  }
}

TEST(TransposeEndOfInput, SequencesCutShortFinishWithWhatIsThere) {
  // A dollar code that lacks its argument bytes still writes its text, but $C without its digit
  // and a lead byte without its trail write nothing.
  const Row clear[] = {
      {""s, ""},          {"\x00"s, ""},         {"#", "#"},
      {"$", "$"},         {"$A", " (player) "},  {"$B1", " (player) "},
      {"$F", " -char image- "},                  {"$C", ""},
      {"$C1", ""},        {"\xA4"s, ""},         {"ab\xCF"s, "ab"},
  };
  for (const Row& row : clear) {
    EXPECT_EQ(convert(row.input, kNone), row.written) << row.input;
    EXPECT_EQ(convert(row.input, kColourOff), row.written) << row.input;
  }
  // A lone zero at the very end still gets its jump break, unlike a run of zeros.
  EXPECT_EQ(convert("\x00"s, kJump), kBr);
  EXPECT_EQ(convert("A\x00"s, kJump), "A" + kBr);
}

// For every lead byte and every trail byte, the closed form of the recoding.
TEST(TransposeRecoding, MatchesTheClosedFormForEveryPair) {
  for (int lead = 0xA1; lead <= 0xCF; ++lead) {
    // Two neighbouring leads share one first byte: 0xA3 and 0xA4 both give 0x82. Leads 0xA7 and
    // 0xA8 would give 0x84 and are moved to 0x87.
    int first = 0x81 + (lead - 0xA1) / 2;
    if (first == 0x84) first = 0x87;
    for (int trail = 0; trail < 256; ++trail) {
      int second = 0;
      if (lead % 2 == 1) {
        // The two offsets make the result step over 0x7F: trail 0xDF gives 0x7E and 0xE0 gives
        // 0x80. Smaller trails wrap round, so 0x23 gives 0xC3.
        second = trail >= 0x61 && trail <= 0xDF ? trail - 0x61 : (trail - 0x60 + 256) % 256;
      } else {
        // Even leads skip 0x7F as well: 0x81 gives 0x7E and 0x82 gives 0x80. Trail 0 wraps to
        // 0xFE.
        second = trail >= 0x03 && trail <= 0x81 ? trail - 3 : (trail - 2 + 256) % 256;
      }
      std::string expected = byte(first) + byte(second);
      // The one pair outside the formula, which would give 81 AC.
      if (lead == 0xA2 && trail == 0xAE) expected = "\x87\x55";
      ASSERT_EQ(convert(byte(lead) + byte(trail), kNone), expected) << lead << " " << trail;
    }
  }
}

// Fixed results that do not lean on the formula above. A zero, # or $ right after a lead byte is
// its trail and opens no sequence.
TEST(TransposeRecoding, Examples) {
  const Row rows[] = {
      {"\xA4\xA2", "\x82\xA0"}, {"\xA5\xA2", "\x83\x41"}, {"\xA1\xA1", "\x81\x40"},
      {"\xCF\xFE", "\x98\x9E"}, {"\xA7\xA1", "\x87\x40"}, {"\xA8\xA1", "\x87\x9F"},
      {"\xA4\x00"s, "\x82\xFE"}, {"\xA3#", "\x82\xC3"},  {"\xA2\xAE", "\x87\x55"},
      {"\xA4$", "\x82\x21"},
  };
  for (const Row& row : rows) {
    for (int options : kEvery) EXPECT_EQ(convert(row.input, options), row.written);
  }
}

TEST(TransposeStreaming, BlockEdgesChangeNothing) {
  // Mixes escapes, zero runs, glyphs, dollar codes and pairs, so that a block edge can fall inside
  // each kind. $F swallows a whole pair here, and the last byte is a lead without a trail.
  const std::string sample =
      "Hi\x00H#O$A12$Cx3\x00\x00\x00" "A\xA4\xA2\x7F$F\xA5"
      "\xA2\x00\x00\x00\x00\x00#$W$Z\x00\x00\xA4\x00\xA7"s;
  for (int options : kEvery) {
    zvtest::TrickleSource in(sample);
    std::vector<std::uint8_t> out;
    {
      zv::VectorSink sink(out);
      zv::transpose(in, sink, options);
    }
    // The same bytes read in one piece from memory are the reference.
    EXPECT_EQ(std::string(out.begin(), out.end()), convert(sample, options));
  }
}

}  // namespace
