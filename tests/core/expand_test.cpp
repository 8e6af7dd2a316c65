#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "bytes.hpp"
#include "expand.hpp"
#include "literal_decoder.hpp"

namespace {

using zvtest::Bytes;
using zvtest::hex;

struct Decoded {
  Bytes output;
  zv::ExpandResult result;
};

Decoded expand(const Bytes& packed) {
  Decoded d;
  zv::MemorySource in(packed);
  zv::VectorSink out(d.output);
  d.result = zv::Expand(in, out);
  out.flush();
  return d;
}

struct Case {
  const char* what;
  const char* packed;
  const char* expanded;
};

// Worked examples of the format and the malformed headers the decoder must
// reproduce byte for byte.
const Case kCases[] = {
    {"empty data", "00 00 00 0C . 00 00 00 04 . 00 00 00 00", ""},
    {"one literal", "00 00 00 10 . 00 00 00 06 . 00 00 00 01 . 01 41 . 41 41", "41"},
    {"run at distance 1", "00 00 00 10 . 00 00 00 08 . 00 00 00 0A . 01 41 EE F6",
     "41 41 41 41 41 41 41 41 41 41"},
    {"pattern of three", "00 00 00 14 . 00 00 00 0A . 00 00 00 0C . 07 61 62 63 EE F6 . F6 F6",
     "61 62 63 61 62 63 61 62 63 61 62 63"},
    {"prefill zeros", "00 00 00 10 . 00 00 00 07 . 00 00 00 05 . 00 00 02 . 02", "00 00 00 00 00"},
    {"one full group", "00 00 00 18 . 00 00 00 0D . 00 00 00 08 . FF 41 42 43 44 45 46 47 48 . 48 48 48",
     "41 42 43 44 45 46 47 48"},
    {"distance 0", "00 00 00 10 . 00 00 00 08 . 00 00 00 04 . 01 41 EF F0", "41 FF FF FF"},
    {"source below 0", "00 00 00 10 . 00 00 00 07 . 00 00 00 05 . 00 FD F2 . F2", "FF FF FF 00 00"},
    {"expanded_size beyond the data",
     "00 00 00 18 . 00 00 00 0D . 00 00 00 0C . FF 41 42 43 44 45 46 47 48 . 48 48 48",
     "41 42 43 44 45 46 47 48 FF FF FF FF"},
    {"expanded_size below the data",
     "00 00 00 18 . 00 00 00 0D . 00 00 00 05 . FF 41 42 43 44 45 46 47 48 . 48 48 48",
     "41 42 43 44 45"},
    {"tail_size wraps", "00 00 00 10 . FF FF FF F8 . 00 00 00 03 . FF 41 42 43", "FF FF FF"},
    {"tail_size below 5", "00 00 00 10 . 00 00 00 03 . 00 00 00 03 . FF 41 42 43", "FF FF FF"},
    {"bytes after the file", "00 00 00 10 . 00 00 00 08 . 00 00 00 0A . 01 41 EE F6 . 11 22 33 44 55",
     "41 41 41 41 41 41 41 41 41 41"},
    {"packed_size unused", "FF FF FF FF . 00 00 00 08 . 00 00 00 0A . 01 41 EE F6",
     "41 41 41 41 41 41 41 41 41 41"},
    // Trailing items read their bytes from the padding: 41 41 is a reference of
    // length 4 to ring position 0x441, prefill zeros; the next ones read past the
    // end, which puts their source below 0.
    {"trailing items show through",
     "00 00 00 10 . 00 00 00 06 . 00 00 00 0A . 01 41 . 41 41",
     "41 00 00 00 00 FF FF FF FF FF"},
};

TEST(Expand, DecodesWorkedAndMalformedExamples) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const Decoded d = expand(hex(c.packed));
    EXPECT_EQ(zvtest::to_hex(d.output), zvtest::to_hex(hex(c.expanded)));
    EXPECT_FALSE(d.result.truncated);
    EXPECT_EQ(zvtest::to_hex(d.output), zvtest::to_hex(zvtest::literal_decode(hex(c.packed)).output))
        << "the literal model disagrees";
  }
}

TEST(Expand, ReturnsTheHeaderWords) {
  const Decoded d = expand(hex("00 00 00 14 . 00 00 00 0A . 00 00 00 0C . 07 61 62 63 EE F6 . F6 F6"));
  EXPECT_EQ(d.result.addies.packed_size, 0x14u);
  EXPECT_EQ(d.result.addies.tail_size, 0x0Au);
  EXPECT_EQ(d.result.addies.expanded_size, 0x0Cu);
}

TEST(Expand, TruncatedInputsKeepOnlyWhatWasDecodedBeforeTheEnd) {
  struct Truncated {
    const char* what;
    const char* packed;
    const char* expanded;
  };
  // Every header asks for more output than the items give: nothing is filled in.
  const Truncated cases[] = {
      {"no byte at all", "", ""},
      {"inside the header", "00 00 00 10 00 00 00 08 00 00", ""},
      {"header only", "00 00 00 10 . 00 00 00 08 . 00 00 00 03", ""},
      {"a literal read past the end is dropped", "00 00 00 10 . 00 00 00 09 . 00 00 00 05 . 03 41",
       "41"},
      {"a reference without its second byte is dropped",
       "00 00 00 10 . 00 00 00 09 . 00 00 00 05 . 00 00", ""},
      {"whole items before a cut reference stay",
       "00 00 00 10 . 00 00 00 20 . 00 00 00 20 . 01 41 EE F6 EE",
       "41 41 41 41 41 41 41 41 41 41"},
      {"the end between two groups",
       "00 00 00 18 . 00 00 00 30 . 00 00 01 00 . FF 41 42 43 44 45 46 47 48",
       "41 42 43 44 45 46 47 48"},
      {"expanded_size still caps the output",
       "00 00 00 18 . 00 00 00 30 . 00 00 00 03 . FF 41 42 43 44 45 46 47 48", "41 42 43"},
      // A reference to bytes not yet produced is whole: its 0xFF bytes stay.
      {"distance 0 before the end", "00 00 00 10 . 00 00 00 20 . 00 00 00 10 . 01 41 EF F0",
       "41 FF FF FF"},
  };
  for (const Truncated& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes packed = hex(c.packed);
    const Decoded d = expand(packed);
    EXPECT_TRUE(d.result.truncated);
    EXPECT_EQ(zvtest::to_hex(d.output), zvtest::to_hex(hex(c.expanded)));
    const auto model = zvtest::literal_decode(packed);
    EXPECT_TRUE(model.truncated);
    EXPECT_EQ(zvtest::to_hex(d.output), zvtest::to_hex(model.output));
  }
}

TEST(Expand, AHeaderThatPromisesMoreThanItsStreamCanGiveKeepsOnlyWhatTheItemsGave) {
  struct Overstated {
    const char* what;
    const char* packed;
    const char* expanded;
    bool overstated;
  };
  // A stream of L bytes gives at most L * 144 / 17 + 144 bytes.
  const Overstated cases[] = {
      {"no stream, 4 GiB promised", "00 00 00 0C . 00 00 00 04 . FF FF FF FF", "", true},
      {"no stream, one more than a group", "00 00 00 0C . 00 00 00 04 . 00 00 00 91", "", true},
      {"no stream, one group: 0xFF as before", "00 00 00 0C . 00 00 00 04 . 00 00 00 04", "FF FF FF FF", false},
      // 4 bytes of stream: at most 177 bytes.
      {"a wrapping tail_size and 4 GiB", "00 00 00 10 . FF FF FF F8 . FF FF FF FF . FF 41 42 43", "", true},
  };
  for (const Overstated& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes packed = hex(c.packed);
    const Decoded d = expand(packed);
    EXPECT_EQ(d.result.overstated, c.overstated);
    EXPECT_FALSE(d.result.truncated);
    EXPECT_EQ(d.result.written, d.output.size());
    EXPECT_EQ(zvtest::to_hex(d.output), zvtest::to_hex(zvtest::literal_decode(packed).output));
    if (c.overstated) {
      EXPECT_EQ(zvtest::to_hex(d.output), zvtest::to_hex(hex(c.expanded)));
    }
  }
  // Ten bytes 41 and six trailing references of 18 give 118 bytes: 178
  // promised (4 bytes of stream allow 177) keeps those and no 0xFF after
  // them; 177 gives the items' bytes and 0xFF up to 177, as it always did.
  const Bytes overstated = hex("00 00 00 10 . 00 00 00 08 . 00 00 00 B2 . 01 41 EE F6");
  Bytes within = overstated;
  within[11] = 0xB1;
  const Decoded kept = expand(overstated);
  const Decoded filled = expand(within);
  EXPECT_TRUE(kept.result.overstated);
  EXPECT_FALSE(filled.result.overstated);
  ASSERT_EQ(kept.output.size(), 118u);
  ASSERT_EQ(filled.output.size(), 177u);
  EXPECT_TRUE(std::equal(kept.output.begin(), kept.output.end(), filled.output.begin()));
  EXPECT_EQ(zvtest::to_hex(kept.output), zvtest::to_hex(zvtest::literal_decode(overstated).output));
  EXPECT_EQ(zvtest::to_hex(filled.output), zvtest::to_hex(zvtest::literal_decode(within).output));
}

// The most a group of `size` bytes (9 to 17) gives when it lies whole in the
// stream: 17 - size literals and the rest references of 18 bytes.
std::int64_t most_a_group_gives(std::uint32_t size) {
  const std::int64_t literals = 17 - static_cast<std::int64_t>(size);
  return literals + 18 * (8 - literals);
}

// The most bytes a token stream of `length` bytes can make the decoder
// produce, by trying every split into groups: each group before the last lies
// whole in the stream; the last starts inside it and may read past its end,
// so it always gives 144.
std::uint64_t most_any_stream_gives(std::uint32_t length) {
  std::vector<std::int64_t> best(length, -1);  // groups that fill exactly the first p bytes
  if (length > 0) best[0] = 0;
  std::int64_t most = 0;
  for (std::uint32_t p = 0; p < length; ++p) {
    if (best[p] < 0) continue;
    most = std::max(most, best[p] + 144);
    for (std::uint32_t size = 9; size <= 17 && p + size < length; ++size) {
      best[p + size] = std::max(best[p + size], best[p] + most_a_group_gives(size));
    }
  }
  return static_cast<std::uint64_t>(most);
}

// A file whose stream of `length` bytes gives what most_any_stream_gives
// says: groups of eight references of 18 bytes, one group of 9 to 16 bytes
// when that many are left before the last, and the last group, whose
// references run past the file's end (bytes read there make them 18 long).
Bytes densest_packed(std::uint32_t length) {
  Bytes stream;
  std::uint64_t position = zv::kPrefill;
  auto group = [&](std::uint32_t literals) {
    stream.push_back(static_cast<std::uint8_t>((1u << literals) - 1));
    for (std::uint32_t i = 0; i < 8; ++i) {
      if (i < literals) {
        stream.push_back(0x41);
        ++position;
        continue;
      }
      const auto ring = static_cast<std::uint32_t>((position - 1) & zv::kRingMask);
      stream.push_back(static_cast<std::uint8_t>(ring));
      stream.push_back(static_cast<std::uint8_t>(((ring >> 4) & 0xF0) | 0x0F));
      position += 18;
    }
  };
  if (length > 0) {
    const std::uint32_t before_last = length - 1;
    for (std::uint32_t g = 0; g < before_last / 17; ++g) group(0);
    if (before_last % 17 >= 9) group(17 - before_last % 17);
    group(0);
    stream.resize(length);
  }
  Bytes packed(zv::kHeaderSize);
  zv::store_be32(packed.data() + 4, length + 4);
  zv::store_be32(packed.data() + 8, 0xFFFFFFFFu);
  packed.insert(packed.end(), stream.begin(), stream.end());
  zv::store_be32(packed.data(), static_cast<std::uint32_t>(packed.size()));
  return packed;
}

TEST(Expand, NoStreamGivesMoreThanTheBoundItsLengthSets) {
  for (std::uint32_t length = 0; length <= 400; ++length) {
    SCOPED_TRACE(length);
    const std::uint64_t most = most_any_stream_gives(length);
    EXPECT_LE(most, zv::expansion_bound(length + 4));
    // The densest stream, with 4 GiB promised: all its items give, no more.
    const Decoded d = expand(densest_packed(length));
    EXPECT_TRUE(d.result.overstated);
    EXPECT_FALSE(d.result.truncated);
    EXPECT_EQ(d.result.written, most);
  }
}

// A packed file whose header describes a stream of `stream` bytes, with
// everything random: every malformed reference, wrap and end-of-input case occurs.
Bytes random_packed(std::mt19937& rng, std::size_t stream, std::uint32_t tail_size,
                    std::uint32_t expanded_size) {
  Bytes packed(zv::kHeaderSize + stream);
  zv::store_be32(packed.data(), static_cast<std::uint32_t>(packed.size()));
  zv::store_be32(packed.data() + 4, tail_size);
  zv::store_be32(packed.data() + 8, expanded_size);
  std::uniform_int_distribution<int> byte(0, 255);
  // Bias towards references (flag bits 0) so that runs dominate, as in real files.
  for (std::size_t i = zv::kHeaderSize; i < packed.size(); ++i) {
    packed[i] = static_cast<std::uint8_t>(byte(rng) & byte(rng));
  }
  return packed;
}

void expect_matches_model(const Bytes& packed) {
  const Decoded d = expand(packed);
  const auto model = zvtest::literal_decode(packed);
  ASSERT_EQ(d.output.size(), model.output.size());
  ASSERT_EQ(d.result.written, d.output.size());
  if (!model.truncated && !model.overstated) {
    ASSERT_EQ(d.output.size(), model.expanded_size);
  }
  ASSERT_TRUE(d.output == model.output) << "first difference at "
                                        << (std::mismatch(d.output.begin(), d.output.end(),
                                                          model.output.begin())
                                                .first -
                                            d.output.begin());
  EXPECT_EQ(d.result.truncated, model.truncated);
  EXPECT_EQ(d.result.overstated, model.overstated);
}

TEST(Expand, MatchesTheLiteralModelOnRandomStreams) {
  std::mt19937 rng(20261220);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    const std::size_t stream = std::uniform_int_distribution<std::size_t>(0, 3000)(rng);
    const auto stream_words = static_cast<std::uint32_t>(stream);
    // Headers that agree with the stream, claim less, claim more, or wrap.
    const std::uint32_t tails[] = {stream_words + 4, stream_words / 2 + 4, stream_words + 40,
                                   0xFFFFFFF8u + static_cast<std::uint32_t>(round % 8)};
    const std::uint32_t tail = tails[round % 4];
    const std::uint32_t expanded = std::uniform_int_distribution<std::uint32_t>(0, 40000)(rng);
    expect_matches_model(random_packed(rng, stream, tail, expanded));
  }
}

// A well-formed stream whose references lie at chosen distances: every way a
// copy can overlap what it writes, runs of whole literal groups, and the prefill.
Bytes packed_with_distances(std::mt19937& rng, const std::vector<std::uint32_t>& distances,
                            std::uint32_t groups) {
  Bytes stream;
  std::uint32_t produced = 0;
  for (std::uint32_t g = 0; g < groups; ++g) {
    const std::uint8_t flags = g % 5 == 0 ? 0xFF : static_cast<std::uint8_t>(rng());
    stream.push_back(flags);
    for (unsigned item = 0; item < 8; ++item) {
      if ((flags >> item) & 1u) {
        stream.push_back(static_cast<std::uint8_t>(rng()));
        ++produced;
        continue;
      }
      const std::uint32_t back = distances[rng() % distances.size()];
      const std::uint32_t length = 3 + rng() % 16;
      const std::uint32_t ring = (zv::kPrefill + produced - back) & zv::kRingMask;
      stream.push_back(static_cast<std::uint8_t>(ring));
      stream.push_back(static_cast<std::uint8_t>(((ring >> 4) & 0xF0) | (length - 3)));
      produced += length;
    }
  }
  Bytes packed(zv::kHeaderSize + stream.size());
  for (std::size_t i = 0; i < stream.size(); ++i) packed[zv::kHeaderSize + i] = stream[i];
  zv::store_be32(packed.data(), static_cast<std::uint32_t>(packed.size()));
  zv::store_be32(packed.data() + 4, static_cast<std::uint32_t>(stream.size() + 4));
  zv::store_be32(packed.data() + 8, produced);
  return packed;
}

TEST(Expand, MatchesTheLiteralModelAtEveryCopyDistance) {
  std::mt19937 rng(11);
  std::vector<std::uint32_t> near(26);
  for (std::uint32_t d = 0; d < near.size(); ++d) near[d] = d + 1;  // 1 to 26: overlapping copies
  const std::vector<std::vector<std::uint32_t>> distances = {
      near, {1}, {2, 3, 5, 7}, {8, 9, 16, 17}, {18, 19, 23, 24, 25}, {4000, 4095, 4096}};
  for (const auto& d : distances) {
    SCOPED_TRACE(d.front());
    // 60000 groups make several MB: the history slides many times.
    expect_matches_model(packed_with_distances(rng, d, 60000));
  }
}

TEST(Expand, MatchesTheLiteralModelPastTheRingOfHistory) {
  // Long streams push the history far beyond any buffer size a decoder might use.
  std::mt19937 rng(7);
  for (std::size_t stream : {40000u, 150000u}) {
    const auto words = static_cast<std::uint32_t>(stream);
    // 8 bytes for each byte of stream: within what a stream can give, so
    // the output runs on in 0xFF past what the items produced.
    expect_matches_model(random_packed(rng, stream, words + 4, words * 8));
  }
}

// Records where each block it is handed lies in memory and in the output.
class PlacementSink final : public zv::Sink {
 public:
  std::uint64_t written = 0;
  std::size_t blocks = 0;
  std::size_t misplaced = 0;

 private:
  bool drain(const std::uint8_t* data, std::size_t count) override {
    // A block straight from the history (larger than this sink's buffer)
    // begins where its first byte lies in its page of the file.
    if (count > (1 << 16)) {
      ++blocks;
      if (reinterpret_cast<std::uintptr_t>(data) % 4096 != written % 4096) ++misplaced;
    }
    written += count;
    return true;
  }
};

TEST(Expand, WritesItsBlocksWhereTheyLieInTheFilesPages) {
  std::mt19937 rng(13);
  const Bytes packed = packed_with_distances(rng, {3, 17, 18, 300, 4095}, 200000);
  zv::MemorySource in(packed);
  PlacementSink out;
  zv::Expand(in, out);
  out.flush();
  EXPECT_GT(out.blocks, 10u);
  EXPECT_EQ(out.misplaced, 0u);
}

class FailingSink final : public zv::Sink {
 private:
  bool drain(const std::uint8_t*, std::size_t) override { return false; }
};

TEST(Expand, StopsWhenTheOutputFails) {
  // 4 GiB of output to a full disk must not be attempted byte after byte.
  const Bytes packed = hex("00 00 00 10 . 00 00 00 08 . FF FF FF FF . 01 41 EE F6");
  zv::MemorySource in(packed);
  FailingSink out;
  zv::Expand(in, out);
  EXPECT_TRUE(out.failed());
}

// Takes the first `capacity` bytes, then fails; counts the blocks offered after that.
class FullDisk final : public zv::Sink {
 public:
  explicit FullDisk(std::size_t capacity) : capacity_(capacity) {}
  Bytes accepted;
  int offered_after_failing = 0;

 private:
  bool drain(const std::uint8_t* data, std::size_t count) override {
    if (failed_once_) ++offered_after_failing;
    const std::size_t take = std::min(count, capacity_ - accepted.size());
    accepted.insert(accepted.end(), data, data + take);
    failed_once_ = take < count;
    return take == count;
  }
  std::size_t capacity_;
  bool failed_once_ = false;
};

TEST(Expand, KeepsAPrefixAndStopsReadingWhenAWriteFailsLate) {
  // Several MB of output: the failure comes after the history has been
  // written out and moved on several times, or in the middle of a block.
  std::mt19937 rng(5);
  const Bytes packed = packed_with_distances(rng, {3, 17, 18, 300, 4095}, 200000);
  const auto model = zvtest::literal_decode(packed);
  ASSERT_GT(model.output.size(), std::size_t{6} << 20);
  for (const std::size_t capacity : {std::size_t{0}, std::size_t{1} << 20, (std::size_t{1} << 20) + 1,
                                     std::size_t{2} << 20 | 12345}) {
    SCOPED_TRACE(capacity);
    zv::MemorySource in(packed);
    FullDisk out(capacity);
    zv::Expand(in, out);
    out.flush();
    EXPECT_TRUE(out.failed());
    EXPECT_EQ(out.offered_after_failing, 0);
    EXPECT_TRUE(out.accepted == Bytes(model.output.data(), model.output.data() + capacity));
    // The decoder stopped at the failure instead of decoding the rest for nothing.
    EXPECT_GT(in.buffered_count(), packed.size() / 4);
  }
}

}  // namespace
