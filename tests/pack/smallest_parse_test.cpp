// The smallest-output packer: equal in size to a search of all parses on small
// inputs, never larger than the exact encoder and undamaged through Expand on
// every kind of data, its worked streams, its blocks, and the match tree
// under it against the match finder.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bytes.hpp"
#include "encoder.hpp"
#include "expand.hpp"
#include "match_finder.hpp"
#include "match_tree.hpp"
#include "packed_file.hpp"
#include "parse_search.hpp"
#include "sample_data.hpp"
#include "smallest_parse.hpp"
#include "token_items.hpp"
#include "trickle_source.hpp"

namespace {

using zvtest::Bytes;
using zvtest::hex;
using zvtest::to_hex;

Bytes stream_of(const Bytes& data, const zv::Parser& parser) {
  Bytes stream;
  {
    zv::MemorySource source(data);
    zv::VectorSink sink(stream);
    zv::GroupEmitter emitter(sink);
    parser(source, emitter);
    emitter.finish();
  }
  return stream;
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

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The packed file expands to the data, its stream holds only well-formed
// references, and neither stream nor file is larger than the exact encoder's.
void expect_sound_and_no_larger(const Bytes& data, const std::string& what,
                                const zv::SmallestOptions& options = {}) {
  SCOPED_TRACE(what + ", " + std::to_string(data.size()) + " bytes");
  const Bytes stream = stream_of(data, zv::smallest_parser(options));
  ASSERT_TRUE(zvtest::references_well_formed(stream));
  ASSERT_LE(stream.size(), stream_of(data, zv::greedy_parser()).size());
  const Bytes packed = zv::pack_smallest(data, options);
  ASSERT_EQ(packed.size(), zv::kHeaderSize + (stream.size() + 3) / 4 * 4);
  ASSERT_LE(packed.size(), zv::pack_bytes(data).size());
  ASSERT_EQ(expanded(packed), data);
}

void expect_smallest_of_all(const Bytes& data, const std::string& what) {
  SCOPED_TRACE(what + ": " + (data.size() <= 64 ? to_hex(data) : std::to_string(data.size()) + " bytes"));
  const zvtest::SmallestOfAllParses smallest = zvtest::smallest_of_all_parses(data);
  ASSERT_EQ(stream_of(data, zv::smallest_parser()).size(), smallest.stream);
  const Bytes packed = zv::pack_smallest(data);
  ASSERT_EQ(packed.size(), smallest.file);
  ASSERT_EQ(expanded(packed), data);
}

TEST(SmallestParse, EqualsTheSearchOfAllParsesOnSmallInputs) {
  for (zvtest::Kind kind : zvtest::kAllKinds) {
    for (std::size_t size = 0; size <= 24; ++size) {
      for (std::uint32_t seed : {1u, 2u}) {
        expect_smallest_of_all(zvtest::sample(kind, size, seed), zvtest::kind_name(kind));
      }
    }
  }
  std::mt19937 rng(13);
  for (int i = 0; i < 300; ++i) {
    const std::size_t size = rng() % 65;
    const auto symbols = static_cast<unsigned>(1 + rng() % 6);
    const auto first = static_cast<std::uint8_t>(rng() % 2 == 0 ? 0 : 0x61);
    expect_smallest_of_all(zvtest::alphabet_sample(size, symbols, first, static_cast<std::uint32_t>(rng())),
                           std::to_string(symbols) + " symbols");
  }
}

// Every string of two symbols, one of them the prefill's zero, up to 10 bytes.
TEST(SmallestParse, EqualsTheSearchOfAllParsesOnEveryShortStringOfTwoSymbols) {
  for (std::size_t size = 0; size <= 10; ++size) {
    for (std::uint32_t bits = 0; bits < (1u << size); ++bits) {
      Bytes data;
      for (std::size_t i = 0; i < size; ++i) data.push_back(((bits >> i) & 1) != 0 ? 0x61 : 0x00);
      expect_smallest_of_all(data, "two symbols");
    }
  }
}

// The same data as the exact encoder's tests, every kind and size.
TEST(SmallestParse, IsSoundAndNoLargerOnEveryKindAndSize) {
  for (zvtest::Kind kind : zvtest::kAllKinds) {
    for (std::size_t size = 0; size <= 70; ++size) {
      expect_sound_and_no_larger(zvtest::sample(kind, size, static_cast<std::uint32_t>(size)),
                                 zvtest::kind_name(kind));
    }
    for (std::size_t size : {300u, 1000u, 4095u, 4097u, 6000u}) {
      expect_sound_and_no_larger(zvtest::sample(kind, size, 7), zvtest::kind_name(kind));
    }
  }
  for (unsigned symbols : {1u, 2u, 3u, 5u, 16u}) {
    for (std::uint8_t first : {std::uint8_t{0}, std::uint8_t{0x61}}) {
      expect_sound_and_no_larger(zvtest::alphabet_sample(5000, symbols, first, symbols),
                                 "alphabet of " + std::to_string(symbols));
    }
  }
  for (std::size_t period : {1u, 2u, 3u, 17u, 18u, 19u, 100u, 4094u, 4095u, 4096u, 4097u}) {
    expect_sound_and_no_larger(zvtest::periodic_sample(9000, period, 3),
                               "period " + std::to_string(period));
  }
  for (std::size_t lead : {0u, 1u, 17u, 18u, 19u, 4077u, 4095u, 4096u}) {
    Bytes data = zvtest::sample(zvtest::Kind::kText, lead, 5);
    data = concat(data, Bytes(40, 0));
    data = concat(data, zvtest::sample(zvtest::Kind::kRandom, 50, 6));
    data = concat(data, Bytes(3, 0));
    expect_sound_and_no_larger(data, "zeros after " + std::to_string(lead) + " bytes");
  }
}

// Streams worked by hand. The optimum beats the greedy stream where a literal
// instead of a 3-byte match lets the next reference take 18 bytes, and where
// one item fewer saves a flag byte; on 20 zeros both are 5 bytes long and the
// tie rule decides: the last item as short as it can be, sources the nearest.
TEST(SmallestParse, WritesTheStreamsWorkedByHand) {
  const struct {
    const char* name;
    Bytes data;
    const char* stream;
    std::size_t greedy_stream;
    std::size_t file;
    std::size_t greedy_file;
  } cases[] = {
      {"a literal lets an 18-byte reference follow",
       text("abcX" "bcdefghijklmnopqrs" "abcdefghijklmnopqrs"),
       "FF 61 62 63 58 62 63 64 65 FF 66 67 68 69 6A 6B 6C 6D 7F 6E 6F 70 71 72 73 61 F2 FF", 29,
       40, 44},
      {"two references instead of one and two literals save a group",
       concat(text("ABCDEFGHIJKLMN"), Bytes(20, 0)),
       "FF 41 42 43 44 45 46 47 48 3F 49 4A 4B 4C 4D 4E DC FE 0C 00", 21, 32, 36},
      {"20 zeros", Bytes(20, 0), "00 ED FE FE F0", 5, 20, 20},
      {"empty", {}, "", 0, 12, 12},
      {"one literal", hex("41"), "01 41", 2, 16, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_hex(stream_of(c.data, zv::smallest_parser())), to_hex(hex(c.stream)));
    EXPECT_EQ(stream_of(c.data, zv::greedy_parser()).size(), c.greedy_stream);
    EXPECT_EQ(zv::pack_smallest(c.data).size(), c.file);
    EXPECT_EQ(zv::pack_bytes(c.data).size(), c.greedy_file);
    EXPECT_EQ(expanded(zv::pack_smallest(c.data)), c.data);
  }
}

Bytes long_mixed_input() {
  Bytes data;
  std::uint32_t seed = 30;
  while (data.size() < 200000) {
    for (zvtest::Kind kind : zvtest::kAllKinds) data = concat(data, zvtest::sample(kind, 1500, seed++));
  }
  return data;
}

// The items are written wherever the paths meet, long before a block is full:
// over many such meetings the result is still the smallest of all parses, and
// on data several blocks long it is the parse of the whole data at once.
TEST(SmallestParse, WritesThePathsAsTheyMeetAndStaysOptimal) {
  const Bytes data = long_mixed_input();
  const Bytes part(data.begin(), data.begin() + 24000);
  expect_smallest_of_all(part, "mixed, 24000 bytes");
  const Bytes whole = stream_of(data, zv::smallest_parser({.block = zv::kLargestBlock}));
  EXPECT_EQ(to_hex(stream_of(data, zv::smallest_parser())), to_hex(whole));
  expect_sound_and_no_larger(data, "mixed");
}

// Blocks of the shortest length force decisions all the time; what comes out
// is still sound and never larger than the greedy stream.
TEST(SmallestParse, ForcedDecisionsStaySoundAndNoLarger) {
  const zv::SmallestOptions tiny{.block = zv::kSmallestBlock};
  expect_sound_and_no_larger(long_mixed_input(), "mixed", tiny);
  for (zvtest::Kind kind : zvtest::kAllKinds) {
    expect_sound_and_no_larger(zvtest::sample(kind, 3000, 9), zvtest::kind_name(kind), tiny);
  }
  for (std::size_t period : {1u, 2u, 5u, 18u, 19u}) {
    expect_sound_and_no_larger(zvtest::periodic_sample(3000, period, 4),
                               "period " + std::to_string(period), tiny);
  }
}

// The tie rule, worked out plainly: the longest match at every position from
// its nearest source by trying every distance, then the least total of 9 bits
// a literal and 17 a reference into every position, of equal totals the way
// in whose last item is shorter, and the path back from the end.
Bytes stream_by_the_tie_rule(const Bytes& data) {
  Bytes staging(zv::kPrefill, 0);
  staging.insert(staging.end(), data.begin(), data.end());
  const auto end = static_cast<std::uint32_t>(staging.size());
  const std::uint32_t count = end - zv::kPrefill;
  std::vector<zv::Match> longest(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t p = zv::kPrefill + i;
    const std::uint32_t room = std::min(zv::kMaxMatch, end - p);
    for (std::uint32_t distance = 1; distance <= std::min(zv::kMaxWindow, p); ++distance) {
      std::uint32_t n = 0;
      while (n < room && staging[p - distance + n] == staging[p + n]) ++n;
      if (n >= zv::kMinMatch && n > longest[i].length) longest[i] = {n, p - distance};
    }
  }
  // best[i]: the least total into the i-th position and the last item's length.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> best(count + 1, {~std::uint64_t{0}, 0});
  best[0] = {0, 0};
  for (std::uint32_t i = 1; i <= count; ++i) {
    best[i] = {best[i - 1].first + 9, 1};
    for (std::uint32_t step = zv::kMinMatch; step <= std::min(zv::kMaxMatch, i); ++step) {
      if (longest[i - step].length >= step) best[i] = std::min(best[i], {best[i - step].first + 17, step});
    }
  }
  std::vector<std::uint32_t> ends;
  for (std::uint32_t i = count; i > 0; i -= best[i].second) ends.push_back(i);
  Bytes stream;
  {
    zv::VectorSink sink(stream);
    zv::GroupEmitter emitter(sink);
    for (auto it = ends.rbegin(); it != ends.rend(); ++it) {
      const std::uint32_t length = best[*it].second;
      const std::uint32_t start = *it - length;
      if (length == 1) {
        emitter.literal(data[start]);
      } else {
        emitter.reference(longest[start].position, length);
      }
    }
    emitter.finish();
  }
  return stream;
}

// The bytes themselves, not only their count: the stream is the one the tie
// rule gives, on data with many parses of equal length and many equally long
// matches, over several points where the paths meet.
TEST(SmallestParse, WritesTheStreamOfTheTieRule) {
  std::vector<std::pair<std::string, Bytes>> inputs;
  for (zvtest::Kind kind : zvtest::kAllKinds) inputs.emplace_back(zvtest::kind_name(kind), zvtest::sample(kind, 2500, 4));
  for (unsigned symbols : {2u, 3u}) {
    inputs.emplace_back(std::to_string(symbols) + " symbols", zvtest::alphabet_sample(2500, symbols, 0x61, symbols));
  }
  for (std::size_t period : {5u, 19u}) {
    inputs.emplace_back("period " + std::to_string(period), zvtest::periodic_sample(2500, period, 6));
  }
  for (const auto& [name, data] : inputs) {
    SCOPED_TRACE(name);
    EXPECT_EQ(to_hex(stream_of(data, zv::smallest_parser())), to_hex(stream_by_the_tie_rule(data)));
  }
}

// The tree gives the match finder's length at every position, from a source
// that holds the match, and no nearer source holds as long a one.
void expect_tree_agrees(const Bytes& data, const std::string& what) {
  SCOPED_TRACE(what + ", " + std::to_string(data.size()) + " bytes");
  Bytes staging(zv::kPrefill, 0);
  staging.insert(staging.end(), data.begin(), data.end());
  auto run = [&](std::uint32_t from, std::uint32_t at, std::uint32_t room) {
    std::uint32_t n = 0;
    while (n < room && staging[from + n] == staging[at + n]) ++n;
    return n;
  };
  zv::MemorySource for_tree(data);
  zv::MemorySource for_finder(data);
  zv::MatchTree tree(for_tree);
  zv::MatchFinder finder(for_finder);
  const auto end = static_cast<std::uint32_t>(staging.size());
  for (std::uint32_t p = zv::kPrefill; p < end; ++p) {
    ASSERT_TRUE(tree.has(p));
    ASSERT_TRUE(finder.has(p));
    ASSERT_EQ(tree.byte(p), staging[p]);
    const zv::Match found = tree.longest(p);
    ASSERT_EQ(found.length, finder.longest(p).length) << "at " << p;
    if (found.length == 0) continue;
    const std::uint32_t room = std::min(zv::kMaxMatch, end - p);
    ASSERT_LT(found.position, p);
    ASSERT_LE(p - found.position, zv::kMaxWindow);
    ASSERT_EQ(run(found.position, p, room), found.length) << "at " << p;
    for (std::uint32_t nearer = found.position + 1; nearer < p; ++nearer) {
      ASSERT_LT(run(nearer, p, room), found.length) << "at " << p << " from " << nearer;
    }
  }
  EXPECT_FALSE(tree.has(end));
}

Bytes stream_on_threads(const Bytes& data, unsigned threads, std::size_t block) {
  return stream_of(data, zv::smallest_parser({.block = block, .threads = threads}));
}

void expect_same_on_every_thread_count(const Bytes& data, const std::string& what,
                                       std::size_t block = zv::SmallestOptions{}.block) {
  SCOPED_TRACE(what + ", " + std::to_string(data.size()) + " bytes");
  const Bytes one = stream_on_threads(data, 1, block);
  for (unsigned threads : {2u, 3u, 8u}) {
    ASSERT_TRUE(stream_on_threads(data, threads, block) == one) << threads << " threads";
  }
}

// The matches found region by region on several threads are those of one
// tree over the whole data: the same stream for every thread count, on every
// kind, where the data ends anywhere near a region's end, and through a
// source that hands out a byte at a time.
TEST(SmallestParse, WritesTheSameStreamOnEveryThreadCount) {
  constexpr std::size_t kRegion = 64 * 1024;
  for (zvtest::Kind kind : zvtest::kAllKinds) {
    expect_same_on_every_thread_count(zvtest::sample(kind, 300 * 1024, 4), zvtest::kind_name(kind));
  }
  expect_same_on_every_thread_count(zvtest::alphabet_sample(300 * 1024, 2, 0, 5), "two symbols");
  for (std::size_t period : {1u, 18u, 4095u, 4096u}) {
    expect_same_on_every_thread_count(zvtest::periodic_sample(200 * 1024, period, 6),
                                      "period " + std::to_string(period));
  }
  expect_same_on_every_thread_count(long_mixed_input(), "mixed");
  expect_same_on_every_thread_count(long_mixed_input(), "mixed, smallest blocks", zv::kSmallestBlock);
  const Bytes text = zvtest::sample(zvtest::Kind::kText, 3 * kRegion, 7);
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, kRegion - 1, kRegion, kRegion + 1, kRegion + 16,
                           kRegion + 17, kRegion + 18, 2 * kRegion + 10}) {
    expect_same_on_every_thread_count(Bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size)),
                                      "text");
    expect_same_on_every_thread_count(zvtest::literal_sample(size), "literals");
  }
  const std::string trickled(text.begin(), text.begin() + 140000);
  zvtest::TrickleSource source(trickled);
  Bytes stream;
  {
    zv::VectorSink sink(stream);
    zv::GroupEmitter emitter(sink);
    zv::smallest_parse(source, emitter, {.threads = 4});
    emitter.finish();
  }
  EXPECT_TRUE(stream == stream_on_threads(Bytes(trickled.begin(), trickled.end()), 1, zv::SmallestOptions{}.block));
}

TEST(MatchTree, GivesTheLongestMatchFromTheNearestSourceAtEveryPosition) {
  for (zvtest::Kind kind : zvtest::kAllKinds) {
    expect_tree_agrees(zvtest::sample(kind, 700, 3), zvtest::kind_name(kind));
  }
  for (unsigned symbols : {2u, 3u, 4u}) {
    expect_tree_agrees(zvtest::alphabet_sample(3000, symbols, 0x30, symbols), "small alphabet");
  }
  for (std::size_t period : {1u, 3u, 18u, 19u, 4095u, 4096u}) {
    expect_tree_agrees(zvtest::periodic_sample(9000, period, 2), "period " + std::to_string(period));
  }
  // Past the prefill's reach, the window ends 4095 bytes back.
  Bytes far = zvtest::sample(zvtest::Kind::kRandom, 4200, 5);
  far.insert(far.end(), far.begin(), far.begin() + 300);
  expect_tree_agrees(far, "repeat 4200 bytes back");
  Bytes mixed = long_mixed_input();
  mixed.resize(12000);
  expect_tree_agrees(mixed, "mixed");
}

}  // namespace
