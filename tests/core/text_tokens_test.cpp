// The tokens of game text: each kind where it arises, and, for any bytes
// and any way of feeding them, the same tokens as a plain byte-by-byte model.
#include "text_tokens.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bytes.hpp"

using namespace std::string_literals;
using zv::TextTokenKind;

namespace {

// Owns a copy of its bytes, so tokens can be compared after the input is gone. A zero run has
// empty bytes and its length in zeros; other kinds must leave zeros at 0, because equality
// compares it too.
struct Token {
  TextTokenKind kind;
  std::string bytes;
  std::uint64_t zeros = 0;
  bool operator==(const Token&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Token& t) {
  os << static_cast<int>(t.kind) << ":";
  // char may be signed, so the mask keeps 0xA4 from printing as ffffffa4.
  for (char c : t.bytes) os << " " << std::hex << (static_cast<int>(c) & 0xFF) << std::dec;
  if (t.kind == TextTokenKind::kZeroRun) os << " zeros=" << t.zeros;
  return os;
}

// Collects tokens, joining ASCII runs that arrive in pieces.
struct Collector {
  std::vector<Token> tokens;
  void token(const zv::TextToken& t) {
    std::string bytes(reinterpret_cast<const char*>(t.bytes.data()), t.bytes.size());
    // Only ASCII is joined. A zero run or a two-byte code reported in parts would stay in parts
    // and differ from the expected tokens.
    if (t.kind == TextTokenKind::kAscii && !tokens.empty() && tokens.back().kind == TextTokenKind::kAscii) {
      tokens.back().bytes += bytes;
      return;
    }
    tokens.push_back({t.kind, bytes, t.zeros});
  }
};

// The same, for the blocks of plain text a handler may take at once.
struct BlockCollector : Collector {
  // Expands each block into single tokens and passes them to the inherited token(), so block
  // handling is held to the same expected list as token-by-token handling.
  void plain(const zv::PlainBlock& block) {
    EXPECT_GE(block.size, 1u);
    EXPECT_LE(block.size, 64u);
    zv::for_each_plain_token(block, [this](const zv::TextToken& t) { token(t); });
  }
};

// The conversion's passes one byte at a time, written out plainly.
std::vector<Token> model_tokens(const std::string& in) {
  std::vector<Token> out;
  // Without the unsigned cast, a byte such as 0xA4 could be negative and pass the x <= 0x7E test
  // below.
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(in[i]); };
  // Joins neighbouring ASCII just as Collector does, so both sides hold one token per run.
  auto add = [&](TextTokenKind kind, std::size_t at, std::size_t size) {
    if (kind == TextTokenKind::kAscii && !out.empty() && out.back().kind == TextTokenKind::kAscii) {
      out.back().bytes += in.substr(at, size);
    } else {
      out.push_back({kind, in.substr(at, size)});
    }
  };
  const std::string glyphs = "#$0123456789@BCDFGHIOPSTUYabcdefgiklmnrstwxz";
  std::size_t i = 0;
  while (i < in.size()) {
    const unsigned char x = byte(i);
    const std::size_t left = in.size() - i;
    if (x == 0x00) {
      if (left >= 2 && byte(i + 1) == 0x00) {
        std::size_t j = i;
        while (j < in.size() && byte(j) == 0x00) ++j;
        // The last zero before another byte is left for the next turn, since it may begin a code:
        // 00 00 00 'H' gives a run of 2, then 00 'H'. At the end of the input every zero counts.
        // The run is at least 1, so the loop advances.
        const std::size_t run = j - i - (j < in.size() ? 1 : 0);
        out.push_back({TextTokenKind::kZeroRun, "", run});
        i += run;
      } else if (left >= 2 && ((byte(i + 1) >= 0x48 && byte(i + 1) <= 0x4E) || byte(i + 1) == 0x59 ||
                               byte(i + 1) == 0x5A)) {
        add(TextTokenKind::kZeroCode, i, 2), i += 2;
      } else {
        // Only the zero is consumed; the byte after it is classified afresh, so 00 'A' ends with
        // an ASCII 'A'.
        add(TextTokenKind::kUnhandledZero, i, 1), i += 1;
      }
    } else if (x == '#') {
      // '#' is itself in the list, so "##$" is one glyph followed by a lone dollar.
      if (left >= 2 && byte(i + 1) != 0 && glyphs.find(in[i + 1]) != std::string::npos) {
        add(TextTokenKind::kGlyph, i, 2), i += 2;
      } else {
        add(TextTokenKind::kLoneHash, i, 1), i += 1;
      }
    } else if (x == '$') {
      const std::string four = "ABCF", two = "DPRW";
      const char code = left >= 2 ? in[i + 1] : '\0';
      // The size covers the whole code, dollar included. A code of 0 means either no next byte or
      // a real zero byte, and both make the dollar a lone one.
      const std::size_t size = code == 0 ? 0 : four.find(code) != std::string::npos ? 4 : two.find(code) != std::string::npos ? 2 : 0;
      if (size == 0) {
        add(TextTokenKind::kLoneDollar, i, 1), i += 1;
      } else if (left < size) {
        // Only the four-byte codes get here, as a code is read only when two bytes are left. "$F1"
        // has three of its four bytes, which become one token that ends the input.
        add(TextTokenKind::kCutShort, i, left), i += left;
      } else {
        add(TextTokenKind::kDollarCode, i, size), i += size;
      }
    } else if (x <= 0x7E) {
      // Zero, '#' and '$' were taken by the branches above, so this order matters; control
      // characters such as a newline count as ASCII here.
      add(TextTokenKind::kAscii, i, 1), i += 1;
    } else if (x >= 0xA1 && x <= 0xCF) {
      if (left < 2) {
        add(TextTokenKind::kCutShort, i, 1), i += 1;
      } else {
        // The second byte is taken whatever it is, so a zero or '#' after a lead byte starts
        // nothing of its own.
        add(TextTokenKind::kDoubleByte, i, 2), i += 2;
      }
    } else {
      add(TextTokenKind::kNoClass, i, 1), i += 1;
    }
  }
  return out;
}

// Tokens of `in` fed in blocks of the given sizes (cycled); one block when empty.
template <class Handler = Collector>
std::vector<Token> tokens_of(const std::string& in, const std::vector<std::size_t>& blocks = {}) {
  Handler handler;
  zv::TextTokenizer<Handler> tokenizer(handler);
  const auto* p = reinterpret_cast<const std::uint8_t*>(in.data());
  std::size_t at = 0;
  // Block sizes must not be 0, or the loop would never advance. Empty input skips feed altogether
  // and goes straight to finish.
  for (std::size_t turn = 0; at < in.size(); ++turn) {
    const std::size_t size = blocks.empty() ? in.size() : std::min(blocks[turn % blocks.size()], in.size() - at);
    tokenizer.feed(p + at, size);
    at += size;
  }
  // A trailing zero or "$C" can be settled only once no more bytes can follow.
  tokenizer.finish();
  return handler.tokens;
}

Token t(TextTokenKind kind, const std::string& bytes) { return {kind, bytes, 0}; }
Token zeros(std::uint64_t count) { return {TextTokenKind::kZeroRun, "", count}; }

TEST(TextTokens, EachKindWhereItArises) {
  using K = TextTokenKind;
  // The s suffix keeps the zero bytes, at which a plain literal would end. "\x00" "A" is split
  // because A is a hex digit and would otherwise join the escape.
  const struct {
    std::string in;
    std::vector<Token> tokens;
  } cases[] = {
      {"Hi!", {t(K::kAscii, "Hi!")}},
      {"\x00H\x00Y\x00Z"s, {t(K::kZeroCode, "\x00H"s), t(K::kZeroCode, "\x00Y"s), t(K::kZeroCode, "\x00Z"s)}},
      {"\x00" "A"s, {t(K::kUnhandledZero, "\x00"s), t(K::kAscii, "A")}},
      {"\x00"s, {t(K::kUnhandledZero, "\x00"s)}},
      {"\x00\x00"s, {zeros(2)}},
      {"\x00\x00\x00H"s, {zeros(2), t(K::kZeroCode, "\x00H"s)}},
      {"\x00\x00" "A"s, {zeros(1), t(K::kUnhandledZero, "\x00"s), t(K::kAscii, "A")}},
      {"#O#A#", {t(K::kGlyph, "#O"), t(K::kLoneHash, "#"), t(K::kAscii, "A"), t(K::kLoneHash, "#")}},
      {"##$", {t(K::kGlyph, "##"), t(K::kLoneDollar, "$")}},
      {"$A\x00#$Cx9$D$E"s, {t(K::kDollarCode, "$A\x00#"s), t(K::kDollarCode, "$Cx9"), t(K::kDollarCode, "$D"),
                           t(K::kLoneDollar, "$"), t(K::kAscii, "E")}},
      {"$F1", {t(K::kCutShort, "$F1")}},
      {"$C", {t(K::kCutShort, "$C")}},
      {"\xA4\xA2\xA4\x00\xA3#"s, {t(K::kDoubleByte, "\xA4\xA2"), t(K::kDoubleByte, "\xA4\x00"s), t(K::kDoubleByte, "\xA3#")}},
      {"ab\xCF"s, {t(K::kAscii, "ab"), t(K::kCutShort, "\xCF")}},
      {"\x7F\xA0\xD0\xFF", {t(K::kNoClass, "\x7F"), t(K::kNoClass, "\xA0"), t(K::kNoClass, "\xD0"), t(K::kNoClass, "\xFF")}},
      {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tokens_of(c.in), c.tokens) << zvtest::to_hex(zvtest::bytes_of(c.in));
    // The model is held to the same table, since the random tests take its output as the expected
    // result.
    EXPECT_EQ(model_tokens(c.in), c.tokens) << "the model itself, " << zvtest::to_hex(zvtest::bytes_of(c.in));
  }
}

// Bytes drawn mostly from the classes' edges, so that every sequence, cut or
// whole, arises often, with long runs of lead bytes across 64-byte blocks.
std::string random_text(std::mt19937& rng, std::size_t size) {
  static const std::string kEdges = "\x00\x00#$ABCDFPRWHYZO\n\x7F\xA0\xA1\xA4\xCF\xD0\xFE\xFF"s;
  std::string text(size, '\0');
  // Values 0, 1 and 2 force a lead byte for none, three or six of the ten picks; at 2 no pick is
  // left for an arbitrary byte.
  const auto lead_heavy = static_cast<unsigned>(rng() % 3);
  for (char& c : text) {
    const unsigned pick = static_cast<unsigned>(rng() % 10);
    if (pick < 4) {
      c = kEdges[rng() % kEdges.size()];
    } else if (pick < 4 + 3 * lead_heavy) {
      // The remainder is 0 to 46, which gives exactly 0xA1 to 0xCF.
      c = static_cast<char>(0xA1 + rng() % 47);
    } else {
      c = static_cast<char>(rng());
    }
  }
  return text;
}

TEST(TextTokens, MatchTheModelForAnyBytesAndAnyBlocks) {
  std::mt19937 rng(20240602);
  // Feeding one byte at a time splits every sequence at every point; the sizes near 64 and 65536
  // move the cuts around those boundaries.
  const std::vector<std::vector<std::size_t>> feeds = {{}, {1}, {2, 3}, {7, 1, 64, 5}, {65536 + 13}, {63, 65, 1}};
  for (int round = 0; round < 400; ++round) {
    // The first 380 texts stay below 300 bytes; the last 20 may reach 199999, enough to need
    // several of the largest blocks.
    const std::string text = random_text(rng, rng() % (round < 380 ? 300 : 200000));
    const std::vector<Token> expected = model_tokens(text);
    for (const auto& feed : feeds) {
      ASSERT_EQ(tokens_of(text, feed), expected) << "round " << round << ", feed of " << feed.size();
    }
    ASSERT_EQ(tokens_of<BlockCollector>(text, {5, 70}), expected) << "round " << round << ", in plain blocks";
  }
}

TEST(TextTokens, AZeroRunIsOneTokenHoweverItArrives) {
  const std::string run(200000, '\0');
  for (const std::vector<std::size_t>& feed : {std::vector<std::size_t>{}, {1}, {3, 65536}}) {
    EXPECT_EQ(tokens_of(run, feed), std::vector<Token>{zeros(200000)});
    // The final zero now belongs to the code with 'H', so the run is one shorter.
    EXPECT_EQ(tokens_of(run + "H", feed), (std::vector<Token>{zeros(199999), t(TextTokenKind::kZeroCode, "\x00H"s)}));
  }
}

TEST(TextTokens, MasksOfSixteenBytesAtATimeMatchTheClassTable) {
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    std::uint8_t block[64];
    // For the first 256 rounds the value is round + i cut to a byte, so each of the 64 positions
    // meets all 256 values; later rounds are random mixtures.
    for (int i = 0; i < 64; ++i) block[i] = static_cast<std::uint8_t>(round < 256 ? round + i : static_cast<int>(rng()));
    const auto fast = zv::plain_detail::masks_of(block);
    const auto table = zv::plain_detail::masks_by_table(block);
    ASSERT_EQ(fast.lead, table.lead) << round;
    ASSERT_EQ(fast.plain, table.plain) << round;
  }
}

}  // namespace
