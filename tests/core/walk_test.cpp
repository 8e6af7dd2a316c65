// The ROM layer's walk driven on small images with a region moved into reach,
// compared with the plain word-by-word model of it, on images full of
// oddities: files back to back or behind zero runs of any length, sizes that
// are no multiple of 4, headers that disagree with their streams, junk, a
// cut-off end. Each image is read from memory, in awkward pieces, and from a
// stream with large and with tiny blocks.
#include <cstdio>
#include <random>

#include <gtest/gtest.h>

#include "bytes.hpp"
#include "rom.hpp"
#include "sample_image.hpp"
#include "walk_model.hpp"

using zvtest::Bytes;

namespace {

// Well-formed files mixed with what the walk must take as it comes. Each piece
// starts where the one before it ends by its own first word, so that odd sizes
// put later words across the read blocks at every alignment.
Bytes odd_image(unsigned seed, std::uint32_t first_piece, std::size_t size) {
  std::mt19937 rng(seed);
  auto pick = [&](std::uint32_t low, std::uint32_t high) {
    return std::uniform_int_distribution<std::uint32_t>(low, high)(rng);
  };
  auto set_word = [](Bytes& piece, std::size_t at, std::uint32_t w) {
    for (std::size_t i = 0; i < 4; ++i)
      piece[at + i] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
  };
  Bytes image(first_piece, 0);
  while (image.size() < size) {
    Bytes piece = zvsample::random_packed_file(rng, pick(1, 9000));
    switch (pick(0, 5)) {
      case 0: {  // any size at all, 4 or more: the file is cut or padded to it
        const std::uint32_t packed_size = pick(4, 400);
        piece.resize(packed_size, static_cast<std::uint8_t>(pick(0, 255)));
        set_word(piece, 0, packed_size);
        break;
      }
      case 1: set_word(piece, 4, pick(0, 0xFFFFFFFF)); break;  // a tail that disagrees
      case 2: set_word(piece, 8, pick(0, 0x20000)); break;     // any expanded size
      case 3: piece.assign(4 * pick(1, 20), 0); break;         // zero words
      default: break;
    }
    image.insert(image.end(), piece.begin(), piece.end());
  }
  image.resize(size);
  return image;
}

struct Region {
  std::uint32_t start;
  std::uint32_t end;
};

// The walk over `image` agrees with the model through every kind of source.
void expect_walk_matches_model(const Bytes& image, const Region& region) {
  {
    zv::rom::MemoryImage memory(image);
    EXPECT_EQ(zvtest::compare_walk_with_model(image, memory, region.start, region.end), "")
        << "in memory";
  }
  {
    zvtest::ChunkedImage chunked(image);
    EXPECT_EQ(zvtest::compare_walk_with_model(image, chunked, region.start, region.end), "")
        << "in pieces";
  }
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(std::fwrite(image.data(), 1, image.size(), stream), image.size());
  for (const std::size_t block : {std::size_t{1} << 16, std::size_t{5}}) {
    zv::rom::FileImage file(stream, block);
    EXPECT_EQ(file.size(), image.size());
    EXPECT_EQ(zvtest::compare_walk_with_model(image, file, region.start, region.end), "")
        << "from a stream in blocks of " << block;
  }
  std::fclose(stream);
}

TEST(WalkModel, AgreesWithAWordByWordWalkOnOddImages) {
  for (unsigned seed = 1; seed <= 9; ++seed) {
    SCOPED_TRACE(seed);
    // Sizes that end inside the region, and past it, crossing many read blocks.
    const Region region{0x40 + 4 * (seed % 3), 0x40000};
    expect_walk_matches_model(odd_image(seed, region.start, seed % 3 == 0 ? 0x2F001 : 0x50000),
                              region);
  }
}

// Reads go in blocks of a power of two from the region start. A header split
// between two such blocks at each alignment, and files that the decoder stops
// reading long before their packed size, across several blocks.
TEST(WalkModel, AgreesWhereHeadersAndFilesSpanReadBlocks) {
  const Region region{0x40, 0x80000};
  std::mt19937 rng(21);
  for (const std::uint32_t block : {0x1000u, 0x10000u}) {
    for (std::uint32_t split = 1; split <= 3; ++split) {
      SCOPED_TRACE(testing::Message() << "block " << block << " split " << split);
      Bytes image(region.start, 0);
      // A file whose odd size puts the next header `split` bytes before the boundary.
      Bytes odd = zvsample::random_packed_file(rng, 40);
      const std::uint32_t odd_size = 20 + ((4 - split) % 4);
      odd.resize(odd_size, 0x41);
      odd[2] = 0, odd[3] = static_cast<std::uint8_t>(odd_size);
      zvsample::put(image, region.start, odd);
      const std::uint32_t header = region.start + block - split;
      // A stream of a few bytes in a file whose size reaches over blocks of junk.
      Bytes long_file = zvsample::literal_packed_file(Bytes{1, 2, 3});
      long_file.resize(0x23456, 0);
      zvsample::fill_junk(long_file, 16, long_file.size(), rng);
      const std::uint32_t size = static_cast<std::uint32_t>(long_file.size());
      long_file[0] = 0, long_file[1] = static_cast<std::uint8_t>(size >> 16);
      long_file[2] = static_cast<std::uint8_t>(size >> 8),
      long_file[3] = static_cast<std::uint8_t>(size);
      const std::uint32_t after = zvsample::put(image, header, long_file);
      zvsample::put(image, after + 12, zvsample::random_packed_file(rng, 3000));
      image.resize(image.size() + 40, 0);  // then zero words up to the image's end
      expect_walk_matches_model(image, region);
    }
  }
}

// How a walk ends on tiny images, region 0 to 0x20: the entries and the end
// spelt out, and the model agreeing through every source.
TEST(RegionWalk, EndsForOneReasonOnTinyImages) {
  using zv::rom::WalkEnd;
  struct Case {
    const char* what;
    const char* image;
    std::vector<std::uint64_t> headers;
    WalkEnd end;
    std::uint32_t last_search;
  };
  const Case cases[] = {
      {"files back to back past the region end", "00 00 00 10 . 00 00 00 08 . 00 00 00 01 . 01 41 00 00 "
       "00 00 00 14 . 00 00 00 08 . 00 00 00 01 . 01 42 00 00 . 00 00 00 00",
       {0, 0x10}, WalkEnd::kRegionDone, 0x24},
      {"zero words, then the end", "00 00 00 00 00 00 00 00", {}, WalkEnd::kImageEnded, 0},
      {"a last word of zeros cut short", "00 00 00 00 00 00", {}, WalkEnd::kImageEnded, 0},
      {"a last word cut short with a byte in it", "00 00 00 00 00 01", {4}, WalkEnd::kFileRunsPastEnd, 0},
      {"a file ending at the image's end", "00 00 00 08 00 00 00 00", {0}, WalkEnd::kImageEnded, 8},
      {"a size of 4: the header is cut by its own size", "00 00 00 04 . 00 00 00 09 . 00 00 00 00",
       {0, 4}, WalkEnd::kFileRunsPastEnd, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes image = zvtest::hex(c.image);
    zv::rom::MemoryImage memory(image);
    zv::rom::RegionWalk walk(memory, 0, 0x20);
    std::vector<std::uint64_t> headers;
    while (const auto entry = walk.next()) headers.push_back(entry->header_offset);
    EXPECT_EQ(headers, c.headers);
    EXPECT_EQ(walk.end(), c.end);
    EXPECT_EQ(walk.search_start(), c.last_search);
    expect_walk_matches_model(image, {0, 0x20});
  }
}

// Whole regions of both games as the sample images fill them: every stretch
// of the skip table and the region end are met, in the profiles' own regions.
TEST(WalkModel, AgreesOverTheRegionsOfBothGames) {
  for (const zv::rom::Game game : {zv::rom::Game::kZorvan, zv::rom::Game::kZorvanV2}) {
    const zv::rom::Profile& profile = zv::rom::profile_of(game);
    SCOPED_TRACE(profile.name);
    std::mt19937 rng(3);
    Bytes image = zvsample::blank_image(game == zv::rom::Game::kZorvan ? 0x58 : 0x5A,
                                        profile.region_end + 0x1000);
    const auto placed = zvsample::fill_region(image, profile.region_start, profile.region_end, rng);
    zvsample::fill_junk(image, profile.region_end, image.size(), rng);
    zv::rom::MemoryImage memory(image);
    EXPECT_EQ(
        zvtest::compare_walk_with_model(image, memory, profile.region_start, profile.region_end),
        "");
    EXPECT_EQ(zvtest::model_walk(image, profile.region_start, profile.region_end).files.size(),
              placed.size());
  }
}

}  // namespace
