// Text scripts: what dump writes for every kind of token, what build reads
// (line ends, byte-order mark, aliases), what it refuses and where, and the
// promise: build(dump(x)) == x for any bytes and any jump word, and
// dump(build(s)) == s for the scripts dump writes.
#include "text_script.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bytes.hpp"
#include "expand.hpp"
#include "packed_file.hpp"
#include "game_text.hpp"
#include "io.hpp"
#include "trickle_source.hpp"

using namespace std::string_literals;

namespace {

// The size is passed along with the pointer, so zero bytes inside the text count like others.
// Texts with zeros must reach this as strings made with the s suffix.
std::string dump(const std::string& text, bool jump = false) {
  return zv::dump_script({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, jump);
}

std::string dump(const std::vector<std::uint8_t>& text, bool jump = false) { return zv::dump_script(text, jump); }

// The bytes of a script; the test fails when it is refused.
std::string build(const std::string& script) {
  const zv::BuiltScript built = zv::build_script(script);
  // The message is put together only when the expectation fails, which is when error holds a
  // value, so reading line and column from it here is sound. The test goes on after the failure.
  EXPECT_FALSE(built.error) << "refused at " << built.error->line << ":" << built.error->column << ": "
                            << built.error->message << "\nscript: " << script;
  return {built.bytes.begin(), built.bytes.end()};
}

// Comparing hex keeps zeros, control bytes and broken pairs readable in failure messages.
std::string hex_of(const std::string& bytes) { return zvtest::to_hex(zvtest::bytes_of(bytes)); }

// The promise for one text: the script builds the text again, and the script
// of that is the script. Also fed one byte at a time, both ways.
void expect_round_trip(const std::string& text, bool jump) {
  // The assertions below leave only this helper, not the test that called it; a caller that loops
  // has to look at HasFatalFailure to stop.
  const std::string script = dump(text, jump);
  const zv::BuiltScript built = zv::build_script(script);
  ASSERT_FALSE(built.error) << built.error->line << ":" << built.error->column << ": " << built.error->message
                            << "\ntext: " << hex_of(text) << "\nscript: " << script;
  const std::string bytes(built.bytes.begin(), built.bytes.end());
  ASSERT_EQ(hex_of(bytes), hex_of(text)) << "script: " << script;
  // The rebuilt bytes are dumped with the same jump setting, since the header lines depend on it.
  ASSERT_EQ(dump(bytes, jump), script);
}

void expect_round_trip(const std::vector<std::uint8_t>& text, bool jump) {
  expect_round_trip(std::string(text.begin(), text.end()), jump);
}

// One text and the exact script dump must write for it, shared by the plain and the jump tests.
struct DumpCase {
  std::string text;
  std::string script;
};

TEST(ScriptDump, EveryKindOfToken) {
  // dump ends a script that is not empty with one line feed, so "end\n" becomes "end\n\n"; after
  // [page] or [soft-break] the layout line feed already does this. The last zero of a run belongs
  // to a code that follows: five zeros and Z give [zeros 4] and [soft-break]. $C07 is a colour,
  // but $C08 falls outside 1 to 7 and keeps its raw bytes. A lead byte takes the next byte with
  // it, so A4 23 is a pair and no glyph code starts there.
  const DumpCase cases[] = {
      {"", ""},
      {"Hi there!", "Hi there!\n"},
      {"a[b]c", "a[[b]c\n"},
      {"line\n\nend\n", "line\n\nend\n\n"},
      {"\x00H\x00I\x00J\x00K\x00L\x00M\x00N\x00Y"s, "[blue][red][magenta][green][deep-blue][gold][black][red2]\n"},
      {"\x00Zx"s, "[soft-break]\nx\n"},
      {"$A\x01\xAB$B\x00\x00"s, "[player 01 AB][player2 00 00]\n"},
      {"$C03$C07$C08$Cx1", "[colour 3][colour 7][colour-code 30 38][colour-code 78 31]\n"},
      {"$D$P$R$Wx", "[darken]\n[page]\n[line-break]\n[press-a]\nx\n"},
      {"$F\x12\x34", "[char-image 12 34]\n"},
      {"#O##$$#$", "[glyph 4F][glyph 23]$$[glyph 24]\n"},
      {"#A$E#", "#A$E#\n"},
      {"\x00\x00\x00\x00\x00Z"s, "[zeros 4]\n[soft-break]\n"},
      {"\x00" "A\x00"s, "[zeros 1]\nA[zeros 1]\n"},
      {"\x00\x00\x00" "A"s, "[zeros 3]\nA\n"},
      {"\xA4\xA2\xA2\xAE\xA7\xB6\xA7\xA1\xA1\xF1", "あ〓Ⅱ①¢\n"},
      {"\xA7\xF0\xA2\xE2\xA8\xA1", "[pair A7 F0]≒[pair A8 A1]\n"},
      {"\xA4\x00\xA9\xA1\xA4#"s, "[pair A4 00][pair A9 A1][pair A4 23]\n"},
      {"\x7F\xA0\xD0\xFF", "[byte 7F][byte A0][byte D0][byte FF]\n"},
      {"\r\n\t\x01", "[byte 0D]\n[byte 09][byte 01]\n"},
      {"ab\xCF", "ab[byte CF]\n"},
      {"$A\x01"s, "[player 01]\n"},
      {"$C", "[colour-code]\n"},
      {"$F", "[char-image]\n"},
      {"$", "$\n"},
  };
  // The literals are split where a letter follows \x00, as in "\x00" "A": A is a hex digit and
  // would otherwise become part of the escape.
  for (const DumpCase& c : cases) EXPECT_EQ(dump(c.text), c.script) << hex_of(c.text);
}

TEST(ScriptDump, JumpKeepsTheBytesBeforeTheTextInHeaderLines) {
  // The eight bytes before the jump word, which stands at offset 8 with its high byte first.
  const std::string words = "\x00\x00\x00\x10\x00\x00\x00\x08"s;
  // The word 0E puts 14 bytes in the header: the three words and "AB". The word 5 cuts inside the
  // first twelve bytes, and the other seven, the jump word among them, are dumped as text. The
  // word 28 is 40, past the end of 34 bytes, so all of them become header lines of 16, 16 and 2
  // bytes. Eleven bytes hold no whole jump word and are plain text.
  const DumpCase cases[] = {
      {words + "\x00\x00\x00\x0E" "ABCD"s, "[header 00 00 00 10 00 00 00 08 00 00 00 0E 41 42]\nCD\n"},
      {words + "\x00\x00\x00\x00" "AB"s, dump(words + "\x00\x00\x00\x00" "AB"s)},  // word 0: the whole file
      {words + "\x00\x00\x00\x05"s, "[header 00 00 00 10 00]\n" + dump("\x00\x00\x08\x00\x00\x00\x05"s)},
      {"0123456789a"s, "0123456789a\n"},  // no whole jump word
      {words + "\x00\x00\x00\x0C"s, "[header 00 00 00 10 00 00 00 08 00 00 00 0C]\n"},
      {words + "\x00\x00\x00\x28"s + std::string(22, 'x'),
       "[header 00 00 00 10 00 00 00 08 00 00 00 28 78 78 78 78]\n[header 78 78 78 78 78 78 78 78 78 78 78 78 "
       "78 78 78 78]\n[header 78 78]\n"},
      {words + "\xFF\xFF\xFF\xFF" "A"s, "[header 00 00 00 10 00 00 00 08 FF FF FF FF 41]\n"},
  };
  for (const DumpCase& c : cases) EXPECT_EQ(dump(c.text, true), c.script) << hex_of(c.text);
}

// The reverse of DumpCase, script first. It is for scripts build accepts although dump would write
// many of them differently.
struct BuildCase {
  std::string script;
  std::string bytes;
};

TEST(ScriptBuild, LineEndsMarksAndAliases) {
  // One line feed at the end is dropped, so "a\n" gives a and "a\n\n" keeps one. One directly
  // after [page] or [zeros] is dropped too, so "[page]\n\nx" still holds a line feed. Lower-case
  // hex digits and repeated spaces between arguments are read, a lone "]" is text, and
  // "[[[blue][[" is a bracket, the code 00 48 and a bracket. A tag with too few bytes is accepted
  // at the very end, where nothing follows to fill it.
  const BuildCase cases[] = {
      {"Hi\r\nthere\r\n", "Hi\nthere"},
      {"\xEF\xBB\xBFHi\n", "Hi"},
      {"a\n", "a"},
      {"a\n\n", "a\n"},
      {"a", "a"},
      {"[page]\r\nx", "$Px"},
      {"[page]x", "$Px"},
      {"[page]\n\nx", "$P\nx"},
      {"[zeros 3]\n[blue]", "\x00\x00\x00\x00H"s},
      {"[zeros 2][zeros 1]", "\x00\x00\x00"s},
      {"[glyph 4f][byte a0]", "#O\xA0"},
      {"[player  01   02]", "$A\x01\x02"},
      {"〜～∥−－", "\xA1\xC1\xA1\xC1\xA1\xC2\xA1\xDD\xA1\xDD"},  // CP932's forms read as the same pairs
      {"\tx]", "\tx]"},
      {"[[[blue][[", "[\x00H["s},
      {"[header 01 02]\r\n[header 03]\nX", "\x01\x02\x03X"},
      {"[header 01]", "\x01"},
      {"[pair A4 00][player 01]\n", "\xA4\x00$A\x01"s},
  };
  for (const BuildCase& c : cases) EXPECT_EQ(hex_of(build(c.script)), hex_of(c.bytes)) << c.script;
}

// A script and the place and words of its refusal. Lines and columns start at 1, columns count
// characters and not bytes, and a byte-order mark takes up no column.
struct Refusal {
  std::string script;
  // 0 marks a script that must be built, not refused.
  std::uint64_t line;
  std::uint64_t column;
  // A part of the message, searched for anywhere in it, so a case need not repeat the whole text.
  std::string says;
};

TEST(ScriptBuild, RefusesWithTheLineTheColumnAndAHint) {
  // Most errors point at the opening bracket of the tag, but "[header 0]" points at its bad
  // argument in column 9. Plain text that would form a code is refused at its first character:
  // "#O" has to be written [glyph 4F]. This also works across a layout line feed: "[zeros 2]\nH"
  // would end in 00 48, the code [blue]. Among the UTF-8 cases, ED A0 80 encodes a surrogate, C0
  // AF is an overlong form and E3 81 is cut short.
  const Refusal cases[] = {
      {"ab\n[bleu]", 2, 1, "unknown tag [bleu]; the nearest tag is [blue]"},
      {"[Page]", 1, 1, "the nearest tag is [page]"},
      {"x [soft-brake]", 1, 3, "the nearest tag is [soft-break]"},
      {"[colour 8]", 1, 1, "[colour] takes a colour from 1 to 7"},
      {"[glyph 41]", 1, 1, "41 is no glyph code; the glyph codes are 23 24 30"},
      {"[glyph 4G]", 1, 1, "two hexadecimal digits each, not '4G'"},
      {"[pair 41 42]", 1, 1, "41 is no lead byte"},
      {"[zeros 0]", 1, 1, "[zeros] takes a count from 1"},
      {"[zeros 99999999999999999999]", 1, 1, "[zeros] takes a count from 1"},
      {"[blue 1]", 1, 1, "wrong number of arguments"},
      {"[player 01 02 03]", 1, 1, "wrong number of arguments: [player XX YY]"},
      {"[player 01]x", 1, 1, "[player 01] holds fewer bytes than its code takes"},
      {"a\n[colour-code]\n\n", 2, 1, "[colour-code] holds fewer bytes"},
      {"x\n[header 00]", 2, 1, "stands only at the start"},
      {"[header 00] x", 1, 1, "holds its tag alone"},
      {"[header 0]", 1, 9, "two hexadecimal digits"},
      {"ok [blue", 1, 4, "not closed"},
      {"[blue\n]", 1, 1, "not closed"},
      {"[]", 1, 1, "an empty tag; a bracket in the text is written [["},
      {"日本\n語é", 2, 2, "U+00E9 (é) is outside the games' character set"},
      {"あ€", 1, 2, "U+20AC"},
      {"\xEF\xBB\xBF" "ab\xFF", 1, 3, "not UTF-8"},
      {"\xE3\x81", 1, 1, "not UTF-8"},
      {"\xED\xA0\x80", 1, 1, "not UTF-8"},
      {"\xC0\xAF", 1, 1, "not UTF-8"},
      {"a\rb", 1, 2, "a carriage return that ends no line"},
      {"a\0"s, 1, 2, "a NUL character"},
      {"\x7F", 1, 1, "U+007F"},
      {"#O", 1, 1, "'#' before 'O' makes the glyph code [glyph 4F]"},
      {"x$P", 1, 2, "'$' before 'P' makes the code [page]"},
      {"$C", 1, 1, "[colour N]"},
      {"$\n[zeros 1]", 0, 0, ""},  // "$", a line feed and a zero: no code, built
      {"[zeros 2]\nH", 1, 1, "[zeros] before 'H' makes its last zero and 'H' the code [blue]"},
      {"\xEF\xBB\xBF[bleu]", 1, 1, "[blue]"},
  };
  for (const Refusal& c : cases) {
    const zv::BuiltScript built = zv::build_script(c.script);
    if (c.line == 0) {
      EXPECT_FALSE(built.error) << c.script;
      continue;
    }
    // An assertion, because the lines below read from the error.
    ASSERT_TRUE(built.error) << c.script;
    EXPECT_EQ(built.error->line, c.line) << c.script;
    EXPECT_EQ(built.error->column, c.column) << c.script;
    EXPECT_NE(built.error->message.find(c.says), std::string::npos) << c.script << " -> " << built.error->message;
    // A refusal hands back no bytes, not even those built before the bad place.
    EXPECT_TRUE(built.bytes.empty());
  }
}

// Scripts pieced together from good and bad fragments: read whole, where
// most tags are read straight from the buffer, and one byte at a time, where
// none is, they build the same bytes or are refused at the same place.
TEST(ScriptBuild, ReadsTheSameWhateverBlocksTheScriptArrivesIn) {
  // Good and bad pieces are mixed so that neighbours matter too: "[zeros 3]" is fine alone, but
  // what comes after it can turn its last zero into part of a code.
  const std::string fragments[] = {
      "Hi ", "あ", "〓", "\n", "\r\n", "[[", "]", "#A", "$E", "[blue]", "[red2]", "[soft-break]", "[page]\n",
      "[press-a]\r\n", "[line-break]", "[player 01 AB]", "[player2 00 00]", "[char-image 12 34]",
      "[colour 3]", "[colour 9]", "[colour-code 30 38]", "[glyph 4F]", "[glyph 4f]", "[glyph 41]", "[byte A0]",
      "[pair A4 00]", "[pair 41 42]", "[zeros 3]", "[zeros 2]\n", "[bleu]", "[player 01]", "[blue ]",
      "[player  01 02]", "[Blue]", "[header 00]", "é", "\xFF", "#O", "$P", "[blue", "～", "[colour-code]",
  };
  // A fixed seed, so a failing script turns up again on the next run.
  std::mt19937 rng(11);
  for (int round = 0; round < 3000; ++round) {
    std::string script;
    const std::size_t pieces = 1 + rng() % 12;
    for (std::size_t i = 0; i < pieces; ++i) script += fragments[rng() % std::size(fragments)];
    // Padding, so that the tags lie well inside the buffer when the script is read whole.
    script = std::string(rng() % 40, 'x') + script + std::string(rng() % 40, 'y');
    const zv::BuiltScript whole = zv::build_script(script);
    // The same script through the slow path, with the streaming reader used directly where
    // build_script handled it whole.
    zvtest::TrickleSource in(script);
    zv::ScriptBuild trickled(in);
    std::vector<std::uint8_t> bytes;
    // A negative value ends the loop at the end of the script and at a refusal alike, so error()
    // is read only afterwards. On a refusal, bytes may hold what came out before it; that is why
    // bytes are compared only in the branch without an error.
    for (int b = trickled.get(); b >= 0; b = trickled.get()) bytes.push_back(static_cast<std::uint8_t>(b));
    // Asserted first, since the branch below reads trickled's error on the strength of whole's.
    ASSERT_EQ(whole.error.has_value(), trickled.error().has_value()) << script;
    if (whole.error) {
      EXPECT_EQ(whole.error->line, trickled.error()->line) << script;
      EXPECT_EQ(whole.error->column, trickled.error()->column) << script;
      EXPECT_EQ(whole.error->message, trickled.error()->message) << script;
    } else {
      ASSERT_EQ(hex_of({whole.bytes.begin(), whole.bytes.end()}), hex_of({bytes.begin(), bytes.end()})) << script;
    }
  }
}

// The bytes of the conversion's worked cases, and of its recoding examples.
TEST(ScriptPromise, HoldsForTheConversionsWorkedCases) {
  const std::string cases[] = {
      "\x23\x41", "\x23\x23", "\x23\x24", "\x24\x31", "\x24\x45", "\x00\x41"s, "\x00\x48"s, "$C\x01\x39",
      "\x7F\x41\x80\x42\xA0\x43\xD0\x44\xFF\x45", "\xA4\x00"s, "\xA3\x23", "", "<&>\n",
      "\x00\x00\x48"s, "\x00\x00\x00\x41"s, "\x00\x00\x00\x00\x00Z"s, "\xA4\xA2\xA5\xA2\xA1\xA1\xCF\xFE\xA7\xA1\xA8\xA1",
      "\x00"s, "#", "$", "$A", "$B1", "$F", "$C", "$C1", "\xA4", "ab\xCF",
  };
  // With jump on, only the text of twelve bytes is long enough to hold a jump word. Its last four
  // bytes, A7 A1 A8 A1, point far past the end, so all of it goes into a header line; the others
  // are dumped as without jump.
  for (const std::string& text : cases) {
    for (bool jump : {false, true}) expect_round_trip(text, jump);
  }
  // A is no glyph code, so "#A" stays plain text.
  EXPECT_EQ(dump("\x23\x41"), "#A\n");
  // 01 39 is not a "0" with a digit from 1 to 7, so the raw form of the colour code is used.
  EXPECT_EQ(dump("$C\x01\x39"), "[colour-code 01 39]\n");
}

TEST(ScriptPromise, HoldsForEveryStringOfTwoBytesAndEscapesOfThree) {
  // All 65536 strings of two bytes. jump stays off, because texts this short hold no jump word.
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      const std::string two{static_cast<char>(a), static_cast<char>(b)};
      expect_round_trip(two, false);
      // Only these first bytes can start a zero run or an escape, so only they are tried with a
      // third byte.
      if (a == 0x00 || a == '#' || a == '$') {
        // The third bytes include the next escape's start, a line feed, a bracket, a lead byte and
        // 48, which completes [blue] after a zero.
        for (int c : {0x00, 0x0A, 0x23, 0x24, 0x30, 0x41, 0x48, 0x5B, 0xA4, 0xFF}) {
          expect_round_trip(two + static_cast<char>(c), false);
        }
      }
    }
  }
}

TEST(ScriptPromise, HoldsForRandomBytesAndEveryJumpWord) {
  std::mt19937 rng(20240603);
  // Bytes that begin, fill or break up codes, so that short random texts hit many of them. Zero
  // stands here twice to make runs more frequent, and the s suffix keeps both.
  const std::string alphabet = "\x00\x00#$[]\n\r\x01HPCAZ0\xA1\xA4\xA7\xA8\xCF\xD0\xFF "s;
  for (int round = 0; round < 3000; ++round) {
    std::string text(rng() % 200, '\0');
    // Even rounds draw from the alphabet, odd rounds from all 256 byte values.
    const bool narrow = round % 2 == 0;
    for (char& c : text) c = narrow ? alphabet[rng() % alphabet.size()] : static_cast<char>(rng());
    if (text.size() >= 12 && round % 3 == 0) {  // a jump word inside, at or past the end
      // Mostly a value from 0 to the size plus 3, which covers no header, a cut inside the first
      // twelve bytes, the exact end and just past it. Every ninth round takes any 32-bit value,
      // nearly all of them far past the end.
      const auto word = static_cast<std::uint32_t>(round % 9 == 0 ? rng() : rng() % (text.size() + 4));
      // High byte first: for a word of 0E, bytes 8 to 10 become 00 and byte 11 becomes 0E.
      for (int i = 0; i < 4; ++i) text[static_cast<std::size_t>(8 + i)] = static_cast<char>(word >> (24 - 8 * i));
    }
    expect_round_trip(text, false);
    expect_round_trip(text, true);
    // Stops at the first bad text; without it a failed assertion in the helper would let the
    // remaining rounds run on.
    if (HasFatalFailure()) return;
  }
}

TEST(ScriptPromise, HoldsForGameLikeTextWithEveryCode) {
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    const std::vector<std::uint8_t> text = zvtest::game_text(200000, seed);
    expect_round_trip(text, false);
    expect_round_trip(text, true);
  }
  expect_round_trip(zvtest::every_text_code(), false);
}

// The script does not depend on how the text arrives, nor the bytes on how
// the script arrives.
TEST(ScriptPromise, BlocksOfAnySizeChangeNothing) {
  const std::vector<std::uint8_t> text = zvtest::game_text(20000, 9);
  for (bool jump : {false, true}) {
    const std::string script = dump(text, jump);
    std::vector<std::uint8_t> trickled;
    {
      // Sink and writer live in a block of their own, so both are finished with the vector before
      // it is compared.
      zv::VectorSink out(trickled);
      zv::ScriptDump writer(out, jump);
      for (std::uint8_t b : text) {
        writer.write(&b, 1);
        // A flush between bytes must not settle a token that is still open: 00 then 48 has to come
        // out as [blue], not as [zeros 1] and H.
        writer.flush();
      }
      // Only here does the writer learn that no more text follows, so a zero run or a cut code at
      // the end can be written.
      writer.finish();
    }
    EXPECT_EQ(std::string(trickled.begin(), trickled.end()), script);

    zvtest::TrickleSource in(script);
    zv::ScriptBuild built(in);
    std::vector<std::uint8_t> bytes;
    for (int b = built.get(); b >= 0; b = built.get()) bytes.push_back(static_cast<std::uint8_t>(b));
    EXPECT_FALSE(built.error());
    EXPECT_EQ(bytes, text);
    // size() must agree with the number of bytes handed out one by one.
    EXPECT_EQ(built.size(), text.size());
  }
}

TEST(ScriptPromise, ALongZeroRunIsOneTag) {
  const std::string zeros(1'000'000, '\0');
  // The count is not split up, so a million zeros take a script of 16 bytes.
  EXPECT_EQ(dump(zeros), "[zeros 1000000]\n");
  EXPECT_EQ(build("[zeros 1000000]\n"), zeros);
}

// Takes `capacity` bytes, then fails every write.
class FullDisk final : public zv::Sink {
 public:
  explicit FullDisk(std::size_t capacity) : capacity_(capacity) {}

 private:
  // The block that crosses the limit is taken in part and reported as failed. With 100000 left, a
  // block of 65536 succeeds and leaves 34464; a second one takes those and returns false. From
  // then on capacity_ is 0 and each block that is not empty fails.
  bool drain(const std::uint8_t*, std::size_t count) override {
    const std::size_t take = std::min(count, capacity_);
    capacity_ -= take;
    return take == count;
  }
  // The room still left, lowered by each write.
  std::size_t capacity_;
};

TEST(ScriptDump, AFailedWriteOfTheScriptStopsTheDecoderFeedingIt) {
  const std::vector<std::uint8_t> packed = zv::pack_bytes(zvtest::game_text(4u << 20, 3));
  // 0 fails at the first block written; 100000 lets part of the script through and fails in the
  // middle.
  for (const std::size_t capacity : {std::size_t{0}, std::size_t{100000}}) {
    SCOPED_TRACE(capacity);
    zv::MemorySource in(packed);
    FullDisk disk(capacity);
    // The local dump hides the helper functions of that name. It is the sink the decoder writes
    // into and passes the script on to disk, so a failure of the disk has to travel back through
    // it to stop Expand.
    zv::ScriptDump dump(disk, false);
    zv::Expand(in, dump);
    EXPECT_TRUE(dump.failed());
    // Most of the packed file was never decoded.
    EXPECT_GT(in.buffered_count(), packed.size() / 2);
  }
}

}  // namespace
