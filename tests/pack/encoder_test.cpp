// The encoder: the worked token streams, the reference search chewy, and the
// fast encoder against the exhaustive one on generated data of every kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "bytes.hpp"
#include "encoder.hpp"
#include "exhaustive_encoder.hpp"
#include "expand.hpp"
#include "packed_file.hpp"
#include "sample_data.hpp"
#include "token_items.hpp"

namespace {

using zvtest::Bytes;
using zvtest::hex;
using zvtest::to_hex;

struct Encoding {
  Bytes stream;
  std::uint32_t end = 0;
};

Encoding exhaustive(const Bytes& data) {
  Encoding result;
  zv::VectorSink sink(result.stream);
  result.end = zvtest::ZVpress_exhaustive(data, sink);
  sink.flush();
  return result;
}

// Hands the data out in blocks of `block` bytes, to move the block edges around.
class ChoppedSource final : public zv::Source {
 public:
  ChoppedSource(const Bytes& data, std::size_t block) : data_(data), block_(block) {}

 private:
  bool refill() override {
    if (offset_ >= data_.size()) return false;
    const std::size_t take = std::min(block_, data_.size() - offset_);
    next_ = data_.data() + offset_;
    end_ = next_ + take;
    offset_ += take;
    return true;
  }
  const Bytes& data_;
  std::size_t block_;
  std::size_t offset_ = 0;
};

Encoding fast(const Bytes& data, std::size_t block = SIZE_MAX) {
  Encoding result;
  ChoppedSource source(data, block);
  zv::VectorSink sink(result.stream);
  result.end = zv::ZVpress(source, sink);
  sink.flush();
  return result;
}

Bytes expanded(const Bytes& packed) {
  Bytes out;
  zv::MemorySource in(packed);
  zv::VectorSink sink(out);
  const zv::ExpandResult result = zv::Expand(in, sink);
  sink.flush();
  EXPECT_FALSE(result.truncated);
  return out;
}

// The fast encoder writes what the exhaustive one writes, the stream is
// well-formed, and the packed file expands back to the data.
void expect_same_as_exhaustive(const Bytes& data, const std::string& what, std::size_t block = SIZE_MAX) {
  SCOPED_TRACE(what + ", " + std::to_string(data.size()) + " bytes");
  const Encoding reference = exhaustive(data);
  const Encoding candidate = fast(data, block);
  ASSERT_EQ(candidate.end, zv::kPrefill + data.size());
  ASSERT_EQ(reference.end, zv::kPrefill + data.size());
  ASSERT_EQ(to_hex(candidate.stream), to_hex(reference.stream));
  ASSERT_TRUE(zvtest::references_well_formed(candidate.stream));
  ASSERT_EQ(expanded(zv::pack_bytes(data)), data);
}

Bytes repeated(std::size_t count, std::uint8_t byte) { return Bytes(count, byte); }

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct StreamCase {
  const char* name;
  Bytes data;
  const char* stream;
};

TEST(Encoder, WritesTheWorkedTokenStreams) {
  const StreamCase cases[] = {
      {"empty", {}, ""},
      {"one literal", hex("41"), "01 41"},
      {"two literals, no search", hex("41 42"), "03 41 42"},
      {"three literals", hex("41 42 43"), "07 41 42 43"},
      {"five zeros from the oldest prefill byte", repeated(5, 0), "00 00 02"},
      {"18 zeros", repeated(18, 0), "00 00 0F"},
      {"19 zeros", repeated(19, 0), "02 00 0F 00"},
      {"36 zeros, second window starts at 1", repeated(36, 0), "00 00 0F 01 0F"},
      {"match must begin before the write position", hex("00 00 00 41"), "02 00 00 41"},
      {"run into its own output", repeated(20, 0x41), "05 41 EE FF 41"},
      {"oldest of equal matches", hex("61 62 63 58 61 62 63 59 61 62 63"),
       "2F 61 62 63 58 EE F0 59 EE F0"},
      {"length 4", hex("01 02 03 04 01 02 03 04"), "0F 01 02 03 04 EE F1"},
      {"ten 41", repeated(10, 0x41), "01 41 EE F6"},
      {"61 62 63 four times", hex("61 62 63 61 62 63 61 62 63 61 62 63"), "07 61 62 63 EE F6"},
      {"eight literals fill a group", hex("01 02 03 04 05 06 07 08"), "FF 01 02 03 04 05 06 07 08"},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Encoding reference = exhaustive(c.data);
    const Encoding candidate = fast(c.data);
    EXPECT_EQ(to_hex(reference.stream), to_hex(hex(c.stream)));
    EXPECT_EQ(to_hex(candidate.stream), to_hex(hex(c.stream)));
    EXPECT_EQ(reference.end, zv::kPrefill + c.data.size());
    EXPECT_EQ(candidate.end, zv::kPrefill + c.data.size());
  }
}

TEST(Encoder, PacksWholeFiles) {
  const struct {
    Bytes data;
    const char* packed;
  } cases[] = {
      {{}, "00 00 00 0C . 00 00 00 04 . 00 00 00 00"},
      {hex("41"), "00 00 00 10 . 00 00 00 06 . 00 00 00 01 . 01 41 . 41 41"},
      {hex("41 42 43"), "00 00 00 10 . 00 00 00 08 . 00 00 00 03 . 07 41 42 43"},
      {repeated(10, 0x41), "00 00 00 10 . 00 00 00 08 . 00 00 00 0A . 01 41 EE F6"},
      {repeated(18, 0), "00 00 00 10 . 00 00 00 07 . 00 00 00 12 . 00 00 0F . 0F"},
      {hex("61 62 63 58 61 62 63 59 61 62 63"),
       "00 00 00 18 . 00 00 00 0E . 00 00 00 0B . 2F 61 62 63 58 EE F0 59 EE F0 . F0 F0"},
      {hex("01 02 03 04 05 06 07 08"),
       "00 00 00 18 . 00 00 00 0D . 00 00 00 08 . FF 01 02 03 04 05 06 07 08 . 08 08 08"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_hex(zv::pack_bytes(c.data)), to_hex(hex(c.packed)));
  }
}

TEST(Chewy, FindsTheLowestIndexOfAFullMatch) {
  const Bytes table = hex("61 62 63 61 62 64 61 62 64");
  EXPECT_EQ(zvtest::chewy(hex("61 62 64").data(), 3, table.data(), 7), 3u);
  EXPECT_EQ(zvtest::chewy(hex("61 62").data(), 2, table.data(), 7), 0u);
  EXPECT_EQ(zvtest::chewy(hex("62 64").data(), 2, table.data(), 8), 4u);
  EXPECT_EQ(zvtest::chewy(hex("64 61 62").data(), 3, table.data(), 7), 5u);
  EXPECT_EQ(zvtest::chewy(hex("61 62 65").data(), 3, table.data(), 7), zvtest::kNoMatch);
  EXPECT_EQ(zvtest::chewy(hex("61 62 63").data(), 3, table.data(), 0), zvtest::kNoMatch);
}

TEST(Chewy, ReadsNoFurtherThanTheLastCandidateNeeds) {
  // Exactly tablex + searchx - 1 bytes: a read beyond them trips the address sanitizer.
  const Bytes table = hex("01 02 03 04 05 06 07 08 09 0A");
  const Bytes search = hex("08 09 0A");
  EXPECT_EQ(zvtest::chewy(search.data(), 3, table.data(), 8), 7u);
  EXPECT_EQ(zvtest::chewy(hex("08 09 0B").data(), 3, table.data(), 8), zvtest::kNoMatch);
}

TEST(Encoder, MatchesTheExhaustiveSearchOnEveryKindAndSize) {
  for (zvtest::Kind kind : zvtest::kAllKinds) {
    for (std::size_t size = 0; size <= 70; ++size) {
      expect_same_as_exhaustive(zvtest::sample(kind, size, static_cast<std::uint32_t>(size)),
                                zvtest::kind_name(kind));
    }
    for (std::size_t size : {300u, 1000u, 4095u, 4097u, 6000u}) {
      expect_same_as_exhaustive(zvtest::sample(kind, size, 7), zvtest::kind_name(kind));
    }
  }
}

TEST(Encoder, MatchesTheExhaustiveSearchOnSmallAlphabetsAndPeriods) {
  for (unsigned symbols : {1u, 2u, 3u, 5u, 16u}) {
    for (std::uint8_t first : {std::uint8_t{0}, std::uint8_t{0x61}}) {
      expect_same_as_exhaustive(zvtest::alphabet_sample(5000, symbols, first, symbols),
                                "alphabet of " + std::to_string(symbols));
    }
  }
  for (std::size_t period : {1u, 2u, 3u, 17u, 18u, 19u, 100u, 4094u, 4095u, 4096u, 4097u}) {
    expect_same_as_exhaustive(zvtest::periodic_sample(9000, period, 3),
                              "period " + std::to_string(period));
  }
}

// Zeros at every place where the prefill is still in the window, and data
// that leaves it, with and without zeros.
TEST(Encoder, MatchesTheExhaustiveSearchAroundThePrefill) {
  std::mt19937 rng(11);
  for (std::size_t lead : {0u, 1u, 17u, 18u, 19u, 4077u, 4095u, 4096u}) {
    Bytes data = zvtest::sample(zvtest::Kind::kText, lead, 5);
    data = concat(data, repeated(40, 0));
    data = concat(data, zvtest::sample(zvtest::Kind::kRandom, 50, 6));
    data = concat(data, repeated(3, 0));
    expect_same_as_exhaustive(data, "zeros after " + std::to_string(lead) + " bytes");
  }
}

TEST(Encoder, ReachesBackExactly4095Bytes) {
  const Bytes unit = zvtest::sample(zvtest::Kind::kRandom, 4095, 21);
  const Bytes data = concat(unit, unit);
  expect_same_as_exhaustive(data, "repeat at 4095");
  for (const zvtest::StreamItem& item : zvtest::stream_items(fast(data).stream)) {
    if (item.write_position < zv::kPrefill + 4095) continue;
    ASSERT_FALSE(item.literal) << "at " << item.write_position;
    ASSERT_EQ(item.write_position - item.source, 4095);
  }
}

TEST(Encoder, FindsNothingThroughARepeat4096BytesBack) {
  const Bytes unit = zvtest::sample(zvtest::Kind::kRandom, 4096, 22);
  const Bytes data = concat(unit, unit);
  expect_same_as_exhaustive(data, "repeat at 4096");
  for (const zvtest::StreamItem& item : zvtest::stream_items(fast(data).stream)) {
    if (item.write_position < zv::kPrefill + 4096) continue;
    ASSERT_TRUE(item.literal || item.length < 6) << "at " << item.write_position;
  }
}

// Data that repeats with a short period through whole windows, broken by a
// byte or by other data and taken up again, up to the data's end. A window
// whose lookahead repeats with a shorter period than the window itself
// (a long run inside a longer period) must be searched as any other.
TEST(Encoder, MatchesTheExhaustiveSearchWhereTheDataRepeatsForLong) {
  const auto repeat_unit = [](const Bytes& unit, std::size_t size) {
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = unit[i % unit.size()];
    return data;
  };
  const Bytes text = zvtest::sample(zvtest::Kind::kText, 700, 41);
  for (std::size_t period : {1u, 2u, 3u, 7u, 8u, 9u, 13u, 17u, 18u, 19u}) {
    const Bytes unit = zvtest::sample(zvtest::Kind::kRandom, period, static_cast<std::uint32_t>(period));
    // One byte off inside a window that repeats.
    for (std::size_t off : {9000u, 9001u, 9017u}) {
      Bytes broken = repeat_unit(unit, 3 * 4096 + 77);
      broken[off] ^= 1;
      broken = concat(broken, text);
      broken = concat(broken, repeat_unit(unit, 9000 + period));
      expect_same_as_exhaustive(broken, "period " + std::to_string(period) + ", broken at " + std::to_string(off));
    }
    // Ending anywhere inside the last item.
    for (std::size_t tail : {0u, 1u, 5u, 17u}) {
      expect_same_as_exhaustive(repeat_unit(unit, 2 * 4096 + tail), "period " + std::to_string(period) + " to the end");
    }
  }
  Bytes long_run_in_a_period = repeated(30, 0x61);
  long_run_in_a_period = concat(long_run_in_a_period, zvtest::sample(zvtest::Kind::kRandom, 10, 42));
  expect_same_as_exhaustive(repeat_unit(long_run_in_a_period, 12000), "a run of 30 in a period of 40");
  expect_same_as_exhaustive(repeat_unit(hex("61 61 61 61 61 61 61 62"), 12000), "7 of one byte and one other");
  // After the prefill's zeros, zeros repeat at once and other periods only
  // once the prefill has left the window.
  expect_same_as_exhaustive(concat(repeated(10000, 0), repeat_unit(hex("01 02"), 10000)), "zeros, then a period of 2");
}

// Every item of a run finds what the one before it found, up to where the run
// ends: at another byte, or with the data, where the bytes past the end read
// as zeros.
TEST(Encoder, MatchesTheExhaustiveSearchWhereRunsEnd) {
  const Bytes text = zvtest::sample(zvtest::Kind::kText, 300, 43);
  for (std::size_t length : {18u, 19u, 20u, 35u, 36u, 37u, 55u}) {
    for (std::uint8_t byte : {std::uint8_t{0}, std::uint8_t{0x61}}) {
      const Bytes run = repeated(length, byte);
      const std::string what = std::to_string(length) + " of " + std::to_string(byte);
      expect_same_as_exhaustive(concat(text, run), what + " at the end");
      expect_same_as_exhaustive(concat(concat(concat(text, run), hex("62")), concat(text, run)),
                                what + " before another byte");
    }
  }
}

// Long inputs move the encoder's staging window over the data many times; the
// source's block edges fall anywhere.
TEST(Encoder, MatchesTheExhaustiveSearchOnLongInputsAndOddBlocks) {
  Bytes data;
  std::uint32_t seed = 30;
  while (data.size() < 90000) {
    for (zvtest::Kind kind : zvtest::kAllKinds) data = concat(data, zvtest::sample(kind, 1500, seed++));
  }
  expect_same_as_exhaustive(data, "mixed");
  const Encoding whole = fast(data);
  for (std::size_t block : {1u, 7u, 4096u, 32749u}) {
    SCOPED_TRACE(block);
    EXPECT_EQ(to_hex(fast(data, block).stream), to_hex(whole.stream));
  }
}

}  // namespace
