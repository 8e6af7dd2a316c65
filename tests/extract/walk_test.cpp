// The walk driven on small images with a region moved into reach, compared
// with a plain word-by-word model of it, on images full of oddities: files
// back to back or behind zero runs of any length, sizes that are no multiple
// of 4, headers that disagree with their streams, junk, a cut-off end.
#include "names.hpp"
#include "walk.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "bytes.hpp"
#include "literal_decoder.hpp"
#include "sample_image.hpp"

namespace fs = std::filesystem;
using zv::extract::WalkEnd;
using zvtest::Bytes;

namespace {

struct ModelPass {
  std::uint32_t search_start;
  Bytes raw;
};

struct ModelWalk {
  std::vector<ModelPass> passes;
  WalkEnd end = WalkEnd::kRegionDone;
};

// Word by word from each search start; a word cut by the image's end counts
// with zeros for its missing bytes; the raw copy stops at the image's end.
ModelWalk model_walk(const Bytes& image, std::uint32_t start, std::uint32_t end) {
  ModelWalk walk;
  std::uint32_t current = start;
  while (current < end) {
    std::uint64_t at = current;
    std::uint32_t word = 0;
    for (;; at += 4) {
      if (at >= image.size()) {
        walk.passes.push_back({current, {}});
        walk.end = WalkEnd::kImageEnded;
        return walk;
      }
      word = 0;
      for (std::uint64_t k = 0; k < 4; ++k) {
        word = (word << 8) | (at + k < image.size() ? image[at + k] : 0u);
      }
      if (word != 0) break;
    }
    const std::uint64_t stop = std::min<std::uint64_t>(image.size(), at + word);
    walk.passes.push_back({current, Bytes(image.begin() + static_cast<std::ptrdiff_t>(at),
                                          image.begin() + static_cast<std::ptrdiff_t>(stop))});
    if (at + word > image.size()) {
      walk.end = WalkEnd::kFileRunsPastEnd;
      return walk;
    }
    current = static_cast<std::uint32_t>(at) + word;
    for (const auto& stretch : zvsample::kStretches) {
      if (current == stretch.after) {
        current = stretch.resume;
        break;
      }
    }
  }
  return walk;
}

// Well-formed files mixed with what the walk must take as it comes. Each piece
// starts where the one before it ends by its own first word, so that odd sizes
// put later words across the read blocks at every alignment.
Bytes odd_image(unsigned seed, std::uint32_t first_piece, std::size_t size) {
  std::mt19937 rng(seed);
  auto pick = [&](std::uint32_t low, std::uint32_t high) {
    return std::uniform_int_distribution<std::uint32_t>(low, high)(rng);
  };
  auto set_word = [](Bytes& piece, std::size_t at, std::uint32_t w) {
    for (std::size_t i = 0; i < 4; ++i) piece[at + i] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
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
      case 1: set_word(piece, 4, pick(0, 0xFFFFFFFF)); break;          // a tail that disagrees
      case 2: set_word(piece, 8, pick(0, 0x20000)); break;             // any expanded size
      case 3: piece.assign(4 * pick(1, 20), 0); break;                 // zero words
      default: break;
    }
    image.insert(image.end(), piece.begin(), piece.end());
  }
  image.resize(size);
  return image;
}

std::string read_stream(std::FILE* file) {
  std::string text;
  std::rewind(file);
  for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
  return text;
}

zv::extract::WalkFolders folders_in(const zvtest::TempDir& dir) {
  zv::extract::WalkFolders folders;
  folders.base = dir.path().string();
  return folders;
}

// Runs the walk over `image` in a fresh folder and checks every output, the
// progress lines and the way the walk ended against the model.
void expect_walk_matches_model(const Bytes& image, const zv::extract::GameProfile& profile) {
  const ModelWalk expected = model_walk(image, profile.region_start, profile.region_end);
  zvtest::TempDir dir;
  zvtest::write_file(dir / "image", image);
  std::FILE* in = std::fopen((dir / "image").c_str(), "rb");
  std::FILE* progress = std::tmpfile();
  ASSERT_NE(in, nullptr);
  ASSERT_NE(progress, nullptr);
  const zv::extract::WalkResult result =
      zv::extract::walk(in, (dir / "image").string(), profile, folders_in(dir), progress);
  std::fclose(in);
  const std::string lines = read_stream(progress);
  std::fclose(progress);

  EXPECT_EQ(result.end, expected.end) << result.message;
  EXPECT_EQ(result.message.empty(), expected.end == WalkEnd::kRegionDone) << result.message;
  std::string expected_lines;
  std::set<std::string> names;
  for (const ModelPass& pass : expected.passes) {
    char line[16];
    std::snprintf(line, sizeof line, "%X\n", pass.search_start);
    expected_lines += line;
    const std::string raw_name = zv::raw_copy_name(pass.search_start, profile.suffix);
    names.insert(raw_name);
    ASSERT_EQ(zvtest::read_file(dir / "binaries" / raw_name), pass.raw) << raw_name;
    ASSERT_EQ(zvtest::read_file(dir / "decompressed" / zv::expanded_name(raw_name)),
              zvtest::literal_decode(pass.raw).output)
        << raw_name;
  }
  EXPECT_EQ(lines, expected_lines);
  std::set<std::string> written;
  for (const auto& entry : fs::directory_iterator(dir / "binaries")) written.insert(entry.path().filename());
  EXPECT_EQ(written, names);
}

TEST(WalkModel, AgreesWithAWordByWordWalkOnOddImages) {
  for (unsigned seed = 1; seed <= 9; ++seed) {
    SCOPED_TRACE(seed);
    // Sizes that end inside the region, and past it, crossing many read blocks.
    const zv::extract::GameProfile profile{0x40 + 4 * (seed % 3), 0x40000, " T.bin"};
    expect_walk_matches_model(
        odd_image(seed, profile.region_start, seed % 3 == 0 ? 0x2F001 : 0x50000), profile);
  }
}

// Reads go in blocks of a power of two from the region start. A header split
// between two such blocks at each alignment, and files that the decoder stops
// reading long before their packed size, across several blocks.
TEST(WalkModel, AgreesWhereHeadersAndFilesSpanReadBlocks) {
  const zv::extract::GameProfile profile{0x40, 0x80000, " T.bin"};
  std::mt19937 rng(21);
  for (const std::uint32_t block : {0x1000u, 0x10000u}) {
    for (std::uint32_t split = 1; split <= 3; ++split) {
      SCOPED_TRACE(testing::Message() << "block " << block << " split " << split);
      Bytes image(profile.region_start, 0);
      // A file whose odd size puts the next header `split` bytes before the boundary.
      Bytes odd = zvsample::random_packed_file(rng, 40);
      const std::uint32_t odd_size = 20 + ((4 - split) % 4);
      odd.resize(odd_size, 0x41);
      odd[2] = 0, odd[3] = static_cast<std::uint8_t>(odd_size);
      zvsample::put(image, profile.region_start, odd);
      const std::uint32_t header = profile.region_start + block - split;
      // A stream of a few bytes in a file whose size reaches over blocks of junk.
      Bytes long_file = zvsample::literal_packed_file(Bytes{1, 2, 3});
      long_file.resize(0x23456, 0);
      zvsample::fill_junk(long_file, 16, long_file.size(), rng);
      const std::uint32_t size = static_cast<std::uint32_t>(long_file.size());
      long_file[0] = 0, long_file[1] = static_cast<std::uint8_t>(size >> 16);
      long_file[2] = static_cast<std::uint8_t>(size >> 8), long_file[3] = static_cast<std::uint8_t>(size);
      const std::uint32_t after = zvsample::put(image, header, long_file);
      zvsample::put(image, after + 12, zvsample::random_packed_file(rng, 3000));
      image.resize(image.size() + 40, 0);  // then zero words up to the image's end
      expect_walk_matches_model(image, profile);
    }
  }
}

TEST(Erratta, CodesTheProgramNeverRaisesHaveTheirOwnTexts) {
  EXPECT_EQ(zv::extract::erratta_message(0), "");
  for (const int code : {5, -1, 1000}) {
    EXPECT_EQ(zv::extract::erratta_message(code), "\nAn unknown error occured") << code;
  }
}

}  // namespace
