// Which files hold text: the rule over the sample kinds of data (none of
// them taken for text) and of game text (every file found, with and
// without a jump word), the same verdict streamed in any blocks, and the
// decoder stopped early on data.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bytes.hpp"
#include "expand.hpp"
#include "game_text.hpp"
#include "io.hpp"
#include "packed_file.hpp"
#include "sample_data.hpp"
#include "sample_image.hpp"
#include "text_kind.hpp"

namespace {

using zv::TextKind;
using zvtest::Bytes;

// A header of `words` big-endian words before `text`, the third of them the
// jump word that points just past them.
Bytes with_jump_word(const Bytes& text, std::uint32_t words, std::mt19937& rng) {
  Bytes file;
  for (std::uint32_t w = 0; w < words; ++w) {
    const std::uint32_t value = w == 2 ? 4 * words : static_cast<std::uint32_t>(rng() % 0x4000);
    for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<std::uint8_t>(value >> shift));
  }
  file.insert(file.end(), text.begin(), text.end());
  return file;
}

constexpr std::size_t kSizes[] = {64, 700, 2048, 9000, 40000};
// Game text from the sample maker's smallest file on: the generator begins
// every text with each odd byte it knows, a twentieth of a shorter text.
constexpr std::size_t kTextSizes[] = {2048, 5000, 9000, 20000, 40000};

TEST(TextKind, NoSampleKindOfDataIsTakenForText) {
  for (zvtest::Kind kind : zvtest::kAllKinds) {
    if (kind == zvtest::Kind::kGameText) continue;
    int taken = 0;
    int files = 0;
    for (std::size_t size : kSizes) {
      for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        ++files;
        if (zv::holds_text(zv::text_kind(zvtest::sample(kind, size, seed)))) ++taken;
      }
    }
    EXPECT_EQ(taken, 0) << zvtest::kind_name(kind) << ": " << taken << " of " << files << " taken for text";
  }
}

// The sample maker's packed files that hold no text: random tokens over
// text-like literals (mostly 0x20 to 0x3F, "#" and digits among them), and
// literal groups of the same bytes.
TEST(TextKind, NoPackedFileOfTheSampleMakersDataIsTakenForText) {
  std::mt19937 rng(1);
  int taken = 0;
  for (int i = 0; i < 500; ++i) {
    const auto size = static_cast<std::uint32_t>(2048 + rng() % 38000);
    for (const Bytes& packed : {zvsample::random_packed_file(rng, size), zvsample::packed_file_of_size(rng, size / 4 * 4)}) {
      zv::MemorySource in(packed);
      zv::TextKindSink sink(size);
      zv::Expand(in, sink);
      if (zv::holds_text(sink.finish())) ++taken;
    }
  }
  EXPECT_EQ(taken, 0) << taken << " of 1000 taken for text";
}

TEST(TextKind, GameTextIsFoundWithAndWithoutAJumpWord) {
  std::mt19937 rng(5);
  const struct {
    const char* name;
    Bytes (*make)(std::size_t, std::uint32_t);
  } makers[] = {
      {"game_text", zvtest::game_text},
      {"sample game_text", [](std::size_t size, std::uint32_t seed) { return zvtest::sample(zvtest::Kind::kGameText, size, seed); }},
  };
  for (const auto& maker : makers) {
    for (std::size_t size : kTextSizes) {
      for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(std::string(maker.name) + " of " + std::to_string(size) + " bytes, seed " + std::to_string(seed));
        const Bytes text = maker.make(size, seed);
        ASSERT_EQ(zv::text_kind(text), TextKind::kText);
        ASSERT_EQ(zv::text_kind(with_jump_word(text, 3 + rng() % 64, rng)), TextKind::kTextAfterJump);
      }
    }
  }
}

TEST(TextKind, EdgesOfTheRule) {
  const struct {
    const char* name;
    Bytes bytes;
    TextKind kind;
  } cases[] = {
      {"empty", {}, TextKind::kData},
      {"zeros only", Bytes(4000, 0), TextKind::kData},
      {"one character over and over", zvtest::hex("A4 A2 A4 A2 A4 A2 A4 A2 A4 A2 A4 A2 A4 A2 A4 A2"), TextKind::kData},
      {"ASCII prose without a code", zvtest::bytes_of("The sword of Zorvan lies in the castle."), TextKind::kData},
      {"English with its codes", zvtest::bytes_of("The sword of Zorvan lies in the castle.$W$P"), TextKind::kText},
      {"messages between zeros",
       zvtest::bytes_of(std::string("Hello there$W\0\0\0\0Go north$W\0\0\0\0", 32)), TextKind::kText},
      {"one byte of no class in 20", zvtest::bytes_of("The sword lies \xFFhere$W"), TextKind::kText},
      {"one byte of no class in 10", zvtest::bytes_of("The \xFFsword$W"), TextKind::kData},
  };
  for (const auto& c : cases) EXPECT_EQ(zv::text_kind(c.bytes), c.kind) << c.name;
}

// A sink whose writes come in blocks of one size, to show that the verdict
// does not depend on where they end.
TEST(TextKind, TheVerdictStreamedInAnyBlocksIsTheSame) {
  std::mt19937 rng(9);
  const Bytes text = zvtest::game_text(5000, 3);
  const Bytes files[] = {text, with_jump_word(text, 5, rng), zvtest::sample(zvtest::Kind::kCode, 5000, 2)};
  for (const Bytes& file : files) {
    const TextKind whole = zv::text_kind(file);
    for (std::size_t block : {1u, 3u, 11u, 12u, 13u, 4096u}) {
      zv::TextKindSink sink(file.size());
      for (std::size_t at = 0; at < file.size(); at += block) {
        sink.write(file.data() + at, std::min(block, file.size() - at));
        sink.flush();
      }
      EXPECT_EQ(sink.finish(), whole) << "blocks of " << block;
    }
  }
}

TEST(TextKind, ADecoderWritingDataIntoTheSinkStopsEarly) {
  // x86-like code of 1 MiB: the sink tells the decoder to stop after its first block.
  const Bytes code = zvtest::sample(zvtest::Kind::kCode, 1 << 20, 4);
  const Bytes packed = zv::pack_bytes(code);
  zv::MemorySource in(packed);
  zv::TextKindSink sink(code.size());
  zv::Expand(in, sink);
  EXPECT_TRUE(sink.failed());  // the decoder's sign to stop
  EXPECT_EQ(sink.finish(), TextKind::kData);

  const Bytes text = zvtest::game_text(20000, 8);
  const Bytes text_packed = zv::pack_bytes(text);
  zv::MemorySource text_in(text_packed);
  zv::TextKindSink text_sink(text.size());
  EXPECT_EQ(zv::Expand(text_in, text_sink).written, text.size());
  EXPECT_EQ(text_sink.finish(), TextKind::kText);
}

}  // namespace
