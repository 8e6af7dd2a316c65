// The encoder's parts on their own: the match finder asked at every position,
// the group emitter, and write_packed with a parser other than the greedy one.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "bytes.hpp"
#include "encoder.hpp"
#include "exhaustive_encoder.hpp"
#include "expand.hpp"
#include "group_emitter.hpp"
#include "level_search.hpp"
#include "match_finder.hpp"
#include "packed_file.hpp"
#include "sample_data.hpp"

namespace {

using zvtest::Bytes;
using zvtest::hex;
using zvtest::to_hex;

// The finder, asked at every position in turn, agrees with the exhaustive
// search at each, and tells where the data ends.
void expect_every_position_exhaustive(const Bytes& data, const std::string& what) {
  SCOPED_TRACE(what + ", " + std::to_string(data.size()) + " bytes");
  zv::MemorySource source(data);
  zv::MatchFinder finder(source);
  const auto end = static_cast<std::uint32_t>(zv::kPrefill + data.size());
  for (std::uint32_t p = zv::kPrefill; p < end; ++p) {
    ASSERT_TRUE(finder.has(p)) << p;
    ASSERT_EQ(finder.byte(p), data[p - zv::kPrefill]) << p;
    const zv::Match found = finder.longest(p);
    const zvtest::ExhaustiveMatch expected = zvtest::exhaustive_match(data, p);
    ASSERT_EQ(found.length, expected.length) << "at " << p;
    if (expected.length > 0) {
      ASSERT_EQ(found.position, expected.position) << "at " << p;
    }
  }
  EXPECT_FALSE(finder.has(end));
}

TEST(MatchFinder, AgreesWithTheExhaustiveSearchAtEveryPosition) {
  for (zvtest::Kind kind : zvtest::kAllKinds) {
    expect_every_position_exhaustive(zvtest::sample(kind, 700, 3), zvtest::kind_name(kind));
  }
  expect_every_position_exhaustive(zvtest::alphabet_sample(600, 2, 0x30, 4), "two symbols");
  // Past the prefill's reach, the window ends 4095 bytes back.
  Bytes far = zvtest::sample(zvtest::Kind::kRandom, 4200, 5);
  far.insert(far.end(), far.begin(), far.begin() + 300);
  expect_every_position_exhaustive(far, "repeat 4200 bytes back");
}

// The staging data as the search sees it: the prefill, the data, and slack
// for word loads past the end.
struct Staging {
  explicit Staging(const Bytes& data) : bytes(data) {
    bytes.insert(bytes.begin(), zv::kPrefill, 0);
    limit = static_cast<std::uint32_t>(bytes.size());
    bytes.resize(bytes.size() + 64, 0xEE);
  }
  zv::detail::View view() const { return {bytes.data(), 0, limit}; }
  Bytes bytes;
  std::uint32_t limit = 0;
};

zv::Match search_at(zv::detail::Search& search, const Staging& staging, std::uint32_t p) {
  const std::uint32_t searchx = std::min(zv::kMaxMatch, staging.limit - p);
  return searchx < zv::kMinMatch ? zv::Match{} : search.find(staging.view(), p, searchx);
}

// Every level set finds exactly what the exhaustive search finds.
TEST(MatchSearch, EveryLevelSetAgreesWithTheExhaustiveSearch) {
  std::vector<std::pair<std::string, Bytes>> inputs;
  for (zvtest::Kind kind : zvtest::kAllKinds) inputs.emplace_back(zvtest::kind_name(kind), zvtest::sample(kind, 900, 8));
  inputs.emplace_back("two symbols", zvtest::alphabet_sample(900, 2, 0x61, 9));
  // Runs of every length up to 40 between short ones, so that lookaheads and
  // candidates end their runs at every offset from each other.
  Bytes runs;
  for (std::size_t length = 1; length <= 40; ++length) {
    runs.insert(runs.end(), length, 0x41);
    runs.insert(runs.end(), length % 5 + 1, static_cast<std::uint8_t>(0x42 + length % 3));
  }
  inputs.emplace_back("runs of every length", runs);
  // A chain whose oldest entry is a short run and whose next is a long one:
  // a walk skips the long run after meeting the short one, and what it
  // records as linked must still begin at the short one.
  const Bytes filler = zvtest::sample(zvtest::Kind::kRandom, 40, 10);
  Bytes short_then_long = hex("61 61 61 62");
  for (const Bytes& part : {filler, Bytes(30, 0x61), hex("63"), filler, Bytes(8, 0x61), filler, hex("61 61 61 62")}) {
    short_then_long.insert(short_then_long.end(), part.begin(), part.end());
  }
  inputs.emplace_back("a short run, then a long one", short_then_long);
  for (zv::detail::LevelSet set : zv::detail::kLevelSets) {
    for (const auto& [name, data] : inputs) {
      SCOPED_TRACE(name + ", level set " + std::to_string(static_cast<int>(set)));
      const Staging staging(data);
      zv::detail::Search search;
      search.start_at(staging.view(), 0);
      search.fix_levels(set, staging.view());
      for (std::uint32_t p = zv::kPrefill; p < staging.limit; ++p) {
        const zv::Match found = search_at(search, staging, p);
        const zvtest::ExhaustiveMatch expected = zvtest::exhaustive_match(data, p);
        ASSERT_EQ(found.length, expected.length) << "at " << p;
        if (expected.length > 0) {
          ASSERT_EQ(found.position, expected.position) << "at " << p;
        }
      }
    }
  }
}

// On data that changes its character, the search changes its levels; what it
// finds stays what a search with fixed levels finds, at every position.
TEST(MatchSearch, ChangingLevelsChangesNoMatch) {
  Bytes data;
  for (std::uint32_t seed = 0; seed < 3; ++seed) {
    for (zvtest::Kind kind : {zvtest::Kind::kRandom, zvtest::Kind::kText, zvtest::Kind::kZeros,
                              zvtest::Kind::kBinary, zvtest::Kind::kRuns}) {
      const Bytes part = zvtest::sample(kind, 40000, seed);
      data.insert(data.end(), part.begin(), part.end());
    }
    const Bytes two = zvtest::alphabet_sample(40000, 2, 0, seed);
    data.insert(data.end(), two.begin(), two.end());
  }
  const Staging staging(data);
  zv::detail::Search adaptive;
  adaptive.start_at(staging.view(), 0);
  zv::detail::Search fixed;
  fixed.start_at(staging.view(), 0);
  fixed.fix_levels(zv::detail::LevelSet::k53, staging.view());
  std::set<zv::detail::LevelSet> used;
  for (std::uint32_t p = zv::kPrefill; p < staging.limit; ++p) {
    const zv::Match a = search_at(adaptive, staging, p);
    const zv::Match f = search_at(fixed, staging, p);
    used.insert(adaptive.levels());
    ASSERT_EQ(a.length, f.length) << "at " << p;
    if (f.length > 0) {
      ASSERT_EQ(a.position, f.position) << "at " << p;
    }
  }
  EXPECT_GE(used.size(), 3u);
}

// A prefix met again only long after its chain left the window is not found
// through what the chain held before; nor after a pause of the level that
// keeps it.
TEST(Encoder, MatchesTheExhaustiveSearchAcrossLongGaps) {
  const Bytes word = hex("61 62 63 64 65 66 67 68 69");
  for (std::size_t gap : {4090u, 4096u, 8192u, 70000u}) {
    Bytes data = word;
    data.insert(data.end(), gap, 0);
    data.insert(data.end(), word.begin(), word.end());
    data.insert(data.end(), word.begin(), word.begin() + 4);
    Bytes reference;
    Bytes candidate;
    {
      zv::VectorSink sink(reference);
      zvtest::ZVpress_exhaustive(data, sink);
    }
    {
      zv::MemorySource source(data);
      zv::VectorSink sink(candidate);
      zv::ZVpress(source, sink);
    }
    EXPECT_EQ(to_hex(candidate), to_hex(reference)) << "gap " << gap;
  }
}

// Items handed to the emitter and the token stream they make.
struct EmitCase {
  const char* name;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> items;  // {length 1: literal byte | length, source}
  const char* stream;
  std::uint32_t end;
};

TEST(GroupEmitter, WritesFlagBytesItemsAndTrailingItems) {
  const EmitCase cases[] = {
      {"nothing", {}, "", 4078},
      {"one literal", {{1, 0x41}}, "01 41", 4079},
      {"a reference to the oldest prefill byte", {{5, 0}}, "00 00 02", 4083},
      {"ring position high bits and length 18", {{18, 0x1ABC}}, "00 BC AF", 4096},
      {"literal then reference", {{1, 0x41}, {9, 4078}}, "01 41 EE F6", 4088},
      {"eight literals fill one group",
       {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}, {1, 8}},
       "FF 01 02 03 04 05 06 07 08", 4086},
      {"a ninth item begins a second group",
       {{1, 1}, {3, 0}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}, {1, 8}, {4, 4078}},
       "FD 01 00 00 03 04 05 06 07 08 00 EE F1", 4092},
  };
  for (const EmitCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes stream;
    std::uint32_t end = 0;
    {
      zv::VectorSink sink(stream);
      zv::GroupEmitter emitter(sink);
      for (const auto& [length, value] : c.items) {
        if (length == 1) {
          emitter.literal(static_cast<std::uint8_t>(value));
        } else {
          emitter.reference(value, length);
        }
      }
      emitter.finish();
      end = emitter.position();
    }
    EXPECT_EQ(to_hex(stream), to_hex(hex(c.stream)));
    EXPECT_EQ(end, c.end);
  }
}

// Another parser plugs into write_packed: here one that writes every byte as a
// literal. The header, the groups and the padding follow its items.
TEST(WritePacked, TakesTheParserToUse) {
  const zv::Parser literals_only = [](zv::Source& data, zv::GroupEmitter& out) {
    for (int c = data.get(); c >= 0; c = data.get()) out.literal(static_cast<std::uint8_t>(c));
  };
  const Bytes data = Bytes(11, 0x41);
  Bytes packed;
  zv::PackedFile file;
  {
    zv::MemorySource source(data);
    zv::VectorSink sink(packed);
    file = zv::write_packed(source, static_cast<std::uint32_t>(data.size()), sink, literals_only);
  }
  file.header.write(packed.data());
  EXPECT_EQ(to_hex(packed),
            to_hex(hex("00 00 00 1C . 00 00 00 11 . 00 00 00 0B . FF 41 41 41 41 41 41 41 41 . "
                       "07 41 41 41 . 41 41 41")));
  EXPECT_EQ(file.encoded_end, zv::kPrefill + 11);

  Bytes out;
  zv::MemorySource in(packed);
  zv::VectorSink sink(out);
  EXPECT_FALSE(zv::Expand(in, sink).truncated);
  sink.flush();
  EXPECT_EQ(out, data);
}

}  // namespace
