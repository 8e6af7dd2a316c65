// zvextract as a user runs it, on synthetic images built here: refusals,
// the prompt, whole walks of both games, the skip table, the region end,
// damaged images and outputs that cannot be written.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bytes.hpp"
#include "format.hpp"
#include "literal_decoder.hpp"
#include "program.hpp"
#include "sample_image.hpp"

namespace fs = std::filesystem;
using testing::HasSubstr;
using zvsample::Placed;
using zvtest::Bytes;
using zvtest::RunResult;
using zvtest::TempDir;

namespace {

struct Game {
  const char* label;
  std::uint8_t game_byte;
  std::uint32_t start;
  std::uint32_t end;
  std::string suffix;
};
const Game kZorvan{"Zorvan", 0x58, 0x2E2540, 0x657F14, " ZV.bin"};
const Game kZorvanV2{"ZorvanV2", 0x5A, 0x30B480, 0x980340, " ZVV2.bin"};

void PrintTo(const Game& game, std::ostream* os) { *os << game.label; }

const std::string kWait = "\n\tPress ENTER to quit.\n";

std::string hex_of(std::uint32_t value, const char* format) {
  char text[16];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string raw_name(const Game& game, std::uint32_t search_start) {
  return hex_of(search_start, "%x") + game.suffix;
}

std::string expanded_name(const Game& game, std::uint32_t search_start) {
  const std::string raw = raw_name(game, search_start);
  return raw.substr(0, raw.find('.')) + " expanded.bin";
}

std::string progress_of(const std::vector<Placed>& placed) {
  std::string lines;
  for (const Placed& p : placed) lines += hex_of(p.search_start, "%X") + "\n";
  return lines;
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

Bytes slice(const Bytes& image, std::uint64_t from, std::uint64_t count) {
  const std::uint64_t to = std::min<std::uint64_t>(image.size(), from + count);
  return Bytes(image.begin() + static_cast<std::ptrdiff_t>(from),
               image.begin() + static_cast<std::ptrdiff_t>(to));
}

// The two folders hold exactly one raw copy and one expanded file for each
// placed file: the image's bytes from its header on, and their decoding.
void expect_extracted(const fs::path& dir, const Game& game, const Bytes& image,
                      const std::vector<Placed>& placed) {
  std::set<std::string> raw_names;
  std::set<std::string> expanded_names;
  for (const Placed& p : placed) {
    raw_names.insert(raw_name(game, p.search_start));
    expanded_names.insert(expanded_name(game, p.search_start));
  }
  ASSERT_EQ(names_in(dir / "binaries"), raw_names);
  ASSERT_EQ(names_in(dir / "decompressed"), expanded_names);
  for (const Placed& p : placed) {
    const Bytes raw = zvtest::read_file(dir / "binaries" / raw_name(game, p.search_start));
    ASSERT_EQ(raw, slice(image, p.header, p.packed_size)) << raw_name(game, p.search_start);
    const Bytes expanded = zvtest::read_file(dir / "decompressed" / expanded_name(game, p.search_start));
    ASSERT_EQ(expanded, zvtest::literal_decode(raw).output) << expanded_name(game, p.search_start);
  }
}

// A path in the working folder as the program prints it: the Windows build
// joins folder and name with a backslash.
std::string printed_path(const std::string& folder, const std::string& name) {
  return folder + (zvtest::under_windows() ? "\\" : "/") + name;
}

RunResult run_in(const TempDir& dir, std::vector<std::string> args, std::string input = "") {
  zvtest::RunOptions options;
  options.args = std::move(args);
  options.cwd = dir.path();
  options.input = std::move(input);
  return zvtest::run_program("zvextract", options);
}

RunResult extract(const TempDir& dir, const std::string& image_name = "rom.z64") {
  return run_in(dir, {image_name});
}

// An image whose region is filled to its end, followed by junk the walk must not touch.
struct FullImage {
  Bytes image;
  std::vector<Placed> placed;
};

FullImage full_image(const Game& game, unsigned seed, const zvsample::FillOptions& options = {}) {
  std::mt19937 rng(seed);
  FullImage full{zvsample::blank_image(game.game_byte, game.end + 0x1000), {}};
  full.placed = zvsample::fill_region(full.image, game.start, game.end, rng, options);
  zvsample::fill_junk(full.image, game.end, full.image.size(), rng);
  return full;
}

class WholeWalk : public testing::TestWithParam<Game> {};

TEST_P(WholeWalk, ExtractsEveryFileOfTheRegionAndRewritesThemOnASecondRun) {
  const Game& game = GetParam();
  const FullImage full = full_image(game, 7);
  TempDir dir;
  zvtest::write_file(dir / "rom.z64", full.image);

  RunResult run = extract(dir);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, progress_of(full.placed));
  // Files with zero words before them carry their search start, not their header.
  ASSERT_TRUE(std::any_of(full.placed.begin(), full.placed.end(),
                          [](const Placed& p) { return p.header != p.search_start; }));
  expect_extracted(dir.path(), game, full.image, full.placed);

  // A second run empties and rewrites what is there, longer files included.
  const Placed& first = full.placed.front();
  zvtest::write_file(dir / "binaries" / raw_name(game, first.search_start), Bytes(200000, 0xAB));
  zvtest::write_file(dir / "decompressed" / expanded_name(game, first.search_start), Bytes{1, 2, 3});
  run = extract(dir);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, progress_of(full.placed));
  expect_extracted(dir.path(), game, full.image, full.placed);
}

INSTANTIATE_TEST_SUITE_P(BothGames, WholeWalk, testing::Values(kZorvan, kZorvanV2),
                         [](const testing::TestParamInfo<Game>& game) { return std::string(game.param.label); });

// A file ending four bytes past a stretch start does not skip: the next file is
// sought right there, and the stretch, junk in a real image, holds files here.
TEST(Walk, SkipsOnlyWhenAFileEndsExactlyAtAStretchStart) {
  std::mt19937 rng(11);
  Bytes image = zvsample::blank_image(kZorvan.game_byte, kZorvan.end + 0x100);
  zvsample::FillOptions run_over;
  run_over.end_at_stretches = false;
  std::vector<Placed> placed = zvsample::fill_region(image, kZorvan.start, 0x3199F8, rng, run_over);
  const std::vector<Placed> rest = zvsample::fill_region(image, 0x3199F8, kZorvan.end, rng);
  placed.insert(placed.end(), rest.begin(), rest.end());
  zvsample::fill_junk(image, kZorvan.end, image.size(), rng);
  ASSERT_TRUE(std::none_of(placed.begin(), placed.end(), [](const Placed& p) {
    return p.header + p.packed_size == 0x3199F4;
  }));

  TempDir dir;
  zvtest::write_file(dir / "rom.z64", image);
  const RunResult run = extract(dir);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, progress_of(placed));
  EXPECT_THAT(run.out, HasSubstr("\n3199F8\n"));
  expect_extracted(dir.path(), kZorvan, image, placed);
}

// The walk tests the region end only at the top of a pass: the last file may
// lie partly or wholly past it, and is extracted in full.
TEST(Walk, ExtractsTheLastFileInFullWhenItCrossesTheRegionEnd) {
  struct Case {
    const char* what;
    std::uint32_t zero_bytes;  // between the last search start and its header
  };
  for (const Case c : {Case{"header below the end", 0}, Case{"header past the end", 0x40}}) {
    SCOPED_TRACE(c.what);
    std::mt19937 rng(5);
    const std::uint32_t last_search = kZorvan.end - 0x20;
    Bytes image = zvsample::blank_image(kZorvan.game_byte, kZorvan.end + 0x2000);
    std::vector<Placed> placed = zvsample::fill_region(image, kZorvan.start, last_search, rng);
    const Bytes last = zvsample::random_packed_file(rng, 3000);
    const std::uint32_t after = zvsample::put(image, last_search + c.zero_bytes, last);
    placed.push_back({last_search, last_search + c.zero_bytes, static_cast<std::uint32_t>(last.size())});
    zvsample::fill_junk(image, after, image.size(), rng);

    TempDir dir;
    zvtest::write_file(dir / "rom.z64", image);
    const RunResult run = extract(dir);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, progress_of(placed));
    expect_extracted(dir.path(), kZorvan, image, placed);
  }
}

// A region starting with a few files, after which the image is cut.
struct CutImage {
  Bytes image;
  std::vector<Placed> placed;
};

CutImage image_with_files(unsigned seed, std::uint32_t region_bytes) {
  std::mt19937 rng(seed);
  CutImage cut{zvsample::blank_image(kZorvan.game_byte, kZorvan.start), {}};
  cut.placed = zvsample::fill_region(cut.image, kZorvan.start, kZorvan.start + region_bytes, rng);
  return cut;
}

TEST(DamagedImage, EndingDuringTheSearchStopsTheWalkAndKeepsWhatWasExtracted) {
  // Zero words, then the end; and a last word cut short with only zeros in it.
  for (const std::uint32_t trailing_zeros : {0x40u, 0x42u}) {
    SCOPED_TRACE(trailing_zeros);
    CutImage cut = image_with_files(3, 0x8000);
    const std::uint32_t last_search = kZorvan.start + 0x8000;
    cut.image.resize(last_search + trailing_zeros, 0);

    TempDir dir;
    zvtest::write_file(dir / "rom.z64", cut.image);
    const RunResult run = extract(dir);
    EXPECT_EQ(run.status, 5);
    EXPECT_EQ(run.out, progress_of(cut.placed) + hex_of(last_search, "%X") + "\n");
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_THAT(run.err, HasSubstr(hex_of(static_cast<std::uint32_t>(cut.image.size()), "0x%X")));
    // The pass that found nothing leaves its two files empty.
    std::vector<Placed> expected = cut.placed;
    expected.push_back({last_search, static_cast<std::uint32_t>(cut.image.size()), 0});
    expect_extracted(dir.path(), kZorvan, cut.image, expected);
  }
}

TEST(DamagedImage, AFileRunningPastTheEndIsCopiedUpToTheEndAndDecodedFromThat) {
  struct Case {
    const char* what;
    std::uint32_t keep;  // bytes of the last file left in the image
  };
  for (const Case c : {Case{"cut inside its tokens", 0x300}, Case{"cut inside its header", 6},
                       Case{"only part of its first word", 3}}) {
    SCOPED_TRACE(c.what);
    CutImage cut = image_with_files(4, 0x6000);
    std::mt19937 rng(9);
    const std::uint32_t last_search = kZorvan.start + 0x6000;
    const std::uint32_t header = last_search + 8;
    const Bytes last = zvsample::random_packed_file(rng, 5000);
    zvsample::put(cut.image, header, last);
    cut.image.resize(header + c.keep);
    ASSERT_TRUE(std::any_of(cut.image.begin() + header, cut.image.end(), [](std::uint8_t b) { return b != 0; }))
        << "the kept bytes must make a header";
    cut.placed.push_back({last_search, header, static_cast<std::uint32_t>(last.size())});

    TempDir dir;
    zvtest::write_file(dir / "rom.z64", cut.image);
    const RunResult run = extract(dir);
    EXPECT_EQ(run.status, 5);
    EXPECT_EQ(run.out, progress_of(cut.placed));
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_THAT(run.err, HasSubstr(printed_path("binaries", raw_name(kZorvan, last_search))));
    expect_extracted(dir.path(), kZorvan, cut.image, cut.placed);
  }
}

void set_word(Bytes& bytes, std::size_t at, std::uint32_t w) {
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
}

std::uint64_t size_of(const fs::path& path) { return fs::file_size(path); }

// Files cut short by their own packed_size, and files cut by the image's end:
// the expanded file keeps only what was decoded before the cut, the walk goes
// on past a file cut by its size, and the status tells of the damage. Complete
// streams keep the 0xFF fill up to their expanded_size.
TEST(DamagedImage, CutStreamsKeepOnlyWhatWasDecodedAndTheWalkReportsEach) {
  const std::uint32_t start = kZorvan.start;
  // 16 bytes of a literal file: its header, the flag and three literals; the
  // header asks for 4 GiB and a longer stream.
  auto cut_by_its_size = [](const std::string& text) {
    Bytes file = zvsample::literal_packed_file(zvtest::bytes_of(text));
    file.resize(16);
    set_word(file, 0, 16);
    set_word(file, 8, 0xFFFFFFFF);
    return file;
  };
  // A complete stream whose expanded_size is 100 bytes beyond its data.
  Bytes filled = zvsample::literal_packed_file(zvtest::bytes_of("complete stream"));
  set_word(filled, 8, 15 + 100);
  const Bytes last = zvsample::literal_packed_file(zvtest::bytes_of("last"));

  struct Case {
    const char* what;
    Bytes image;
    std::vector<Placed> placed;
    std::string err;
    int status;
  };
  std::vector<Case> cases;
  {
    // Cut by its size at the region's start, then two sound files, the last
    // across the region's end: the walk goes on to the region's end.
    Case c{"cut by its own size, the walk goes on", zvsample::blank_image(0x58, kZorvan.end + 0x100), {}, "", 5};
    const Bytes cut = cut_by_its_size("first file, cut short");
    zvsample::put(c.image, start, cut);
    const std::uint32_t after_filled = zvsample::put(c.image, start + 0x100, filled);
    zvsample::put(c.image, kZorvan.end - 4, last);
    c.placed = {{start, start, 16},
                {start + 16, start + 0x100, static_cast<std::uint32_t>(filled.size())},
                {after_filled, kZorvan.end - 4, static_cast<std::uint32_t>(last.size())}};
    c.err = "zvextract: the packed file at 0x2E2540 is damaged: it ends before the end its header gives; " +
            printed_path("decompressed", "2e2540 ZV expanded.bin") + " keeps the 3 bytes decoded before the end\n";
    cases.push_back(c);
  }
  {
    // Cut by its size after zero words, then the image ends during the search.
    Case c{"cut by its size, then the image ends", zvsample::blank_image(0x58, start), {}, "", 5};
    zvsample::put(c.image, start + 8, cut_by_its_size("second case"));
    c.image.resize(start + 0x40, 0);
    c.placed = {{start, start + 8, 16}, {start + 24, start + 0x40, 0}};
    c.err = "zvextract: the packed file at 0x2E2548 is damaged: it ends before the end its header gives; " +
            printed_path("decompressed", "2e2540 ZV expanded.bin") + " keeps the 3 bytes decoded before the end\n" +
            "zvextract: the image ends at 0x2E2580 during the search for a packed file from 0x2E2558; " +
            printed_path("binaries", "2e2558 ZV.bin") + " and " +
            printed_path("decompressed", "2e2558 ZV expanded.bin") + " stay empty\n";
    cases.push_back(c);
  }
  {
    // The image ends inside the stream: one line tells of the raw copy and of the expanded file.
    Case c{"cut by the image's end inside the stream", zvsample::blank_image(0x58, start), {}, "", 5};
    Bytes file = zvsample::literal_packed_file(zvtest::bytes_of("the image ends in here"));
    zvsample::put(c.image, start, file);
    c.image.resize(start + 12 + 1 + 8 + 1 + 2);  // the first group and two literals of the second
    c.placed = {{start, start, static_cast<std::uint32_t>(file.size())}};
    c.err = "zvextract: the packed file at 0x2E2540 (" + printed_path("binaries", "2e2540 ZV.bin") +
            ") runs past the end of the image at 0x2E2558; its raw copy holds the image's bytes up to there, and " +
            printed_path("decompressed", "2e2540 ZV expanded.bin") + " the 10 bytes decoded before the end\n";
    cases.push_back(c);
  }
  {
    // The image ends in the padding: the stream is complete, and so is the expanded file.
    Case c{"cut by the image's end in the padding", zvsample::blank_image(0x58, start), {}, "", 5};
    zvsample::put(c.image, start, filled);
    c.image.resize(c.image.size() - 1);
    c.placed = {{start, start, static_cast<std::uint32_t>(filled.size())}};
    c.err = "zvextract: the packed file at 0x2E2540 (" + printed_path("binaries", "2e2540 ZV.bin") +
            ") runs past the end of the image at " + hex_of(static_cast<std::uint32_t>(c.image.size()), "0x%X") +
            "; its raw copy holds the image's bytes up to there\n";
    cases.push_back(c);
  }
  {
    // Headers whose empty streams promise 4 GiB each, one after the other
    // (the original wrote 4 GiB for each), then a sound file: each keeps
    // what its items give, nothing, and the walk goes on.
    Case c{"headers that promise more than their streams can give", zvsample::blank_image(0x58, start), {}, "", 5};
    const Bytes promise = zvtest::hex("00 00 00 0C . 00 00 00 04 . FF FF FF FF");
    std::uint32_t at = start;
    for (int i = 0; i < 3; ++i) {
      c.placed.push_back({at, at, 12});
      c.err += "zvextract: the packed file at " + hex_of(at, "0x%X") +
               " is damaged: its token stream of 0 bytes expands to at most 144 bytes; its header says "
               "4294967295; " + printed_path("decompressed", hex_of(at, "%x") + " ZV expanded.bin") +
               " keeps the 0 bytes its items give\n";
      at = zvsample::put(c.image, at, promise);
    }
    zvsample::put(c.image, kZorvan.end - 4, last);
    c.placed.push_back({at, kZorvan.end - 4, static_cast<std::uint32_t>(last.size())});
    c.image.resize(kZorvan.end + 0x100, 0);
    cases.push_back(c);
  }
  {
    // A complete empty stream promising 4 GiB whose packed_size runs past
    // the image's end: one line tells of both.
    Case c{"a promise of 4 GiB that runs past the image's end", zvsample::blank_image(0x58, start), {}, "", 5};
    zvsample::put(c.image, start, zvtest::hex("00 00 01 00 . 00 00 00 04 . FF FF FF FF . 00 00 00 00"));
    c.placed = {{start, start, 0x100}};
    c.err = "zvextract: the packed file at 0x2E2540 (" + printed_path("binaries", "2e2540 ZV.bin") +
            ") runs past the end of the image at 0x2E2550; its raw copy holds the image's bytes up to there, and " +
            printed_path("decompressed", "2e2540 ZV expanded.bin") +
            " the 0 bytes its items give (its token stream of 0 bytes expands to at most 144 bytes; its header says "
            "4294967295)\n";
    cases.push_back(c);
  }
  ASSERT_LT(zv::load_be32(filled.data() + 4) + 8, filled.size() - 1)
      << "the padding case needs a stream that ends before the file's last byte";

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    zvtest::write_file(dir / "rom.z64", c.image);
    // 16 MiB at most for any file: the original wrote 4 GiB for some of these.
    const RunResult run = zvtest::run_program(
        "zvextract", {.args = {"rom.z64"}, .cwd = dir.path(), .file_size_limit = std::uint64_t{16} << 20});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, progress_of(c.placed));
    EXPECT_EQ(run.err, c.err);
    expect_extracted(dir.path(), kZorvan, c.image, c.placed);
    for (const Placed& p : c.placed) {
      const fs::path expanded = dir / "decompressed" / expanded_name(kZorvan, p.search_start);
      if (p.packed_size == 16) {
        EXPECT_EQ(size_of(expanded), 3u);
      }
      if (p.packed_size == filled.size()) {
        EXPECT_EQ(size_of(expanded), 115u) << "a complete stream is filled";
      }
    }
  }
}

// An image that passes both checks but holds random bytes: whatever sizes its
// words claim, nothing larger than a few times the image is written.
TEST(DamagedImage, ARandomImageThatPassesTheChecksWritesLittle) {
  std::mt19937 rng(1);
  Bytes image(8u << 20);
  for (std::uint8_t& b : image) b = static_cast<std::uint8_t>(rng());
  image[0] = 0x80;
  image[61] = 0x58;
  TempDir dir;
  zvtest::write_file(dir / "rom.z64", image);
  const RunResult run = extract(dir);
  EXPECT_EQ(run.status, 5);
  EXPECT_THAT(run.err, HasSubstr("runs past the end of the image at 0x800000"));
  std::uint64_t written = 0;
  for (const char* folder : {"binaries", "decompressed"}) {
    for (const auto& entry : fs::directory_iterator(dir / folder)) written += entry.file_size();
  }
  EXPECT_LT(written, std::uint64_t{16} * image.size());
  // Every expanded file is the decoding of its raw copy, the cut ones included.
  for (const auto& entry : fs::directory_iterator(dir / "binaries")) {
    const std::string raw = entry.path().filename().string();
    EXPECT_EQ(zvtest::read_file(dir / "decompressed" / (raw.substr(0, raw.find('.')) + " expanded.bin")),
              zvtest::literal_decode(zvtest::read_file(entry.path())).output)
        << raw;
  }
}

Bytes small_image(std::initializer_list<std::pair<std::size_t, std::uint8_t>> bytes, std::size_t size) {
  Bytes image(size, 0);
  for (const auto& [at, value] : bytes) image[at] = value;
  return image;
}

TEST(Refusal, ReportsOnStandardErrorWaitsAndExitsWithTheCode) {
  struct Case {
    const char* what;
    Bytes image;
    int code;
    std::string message;
  };
  const std::string not_a_rom = "\nEither this isn't a ROM or it is a very odd format";
  const std::string other_game = "\nTry using a Zorvan series rom next time ;*)";
  const Case cases[] = {
      {"empty file", {}, 1, not_a_rom},
      {"first byte 0x81", small_image({{0, 0x81}, {61, 0x58}}, 64), 1, not_a_rom},
      {"half-words swapped", small_image({{0, 0x37}, {61, 0x58}}, 64), 2,
       "\nThis file is 16-bit byteswapped.\nThe ROM must be unbyteswapped."},
      {"words reversed", small_image({{0, 0x40}, {61, 0x58}}, 64), 3,
       "\nThis file is 32-bit byteswapped.\nThe ROM must be unbyteswapped."},
      {"another game", small_image({{0, 0x80}, {61, 0x59}}, 64), 4, other_game},
      {"too short for a game byte", small_image({{0, 0x80}}, 61), 4, other_game},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    zvtest::write_file(dir / "rom.z64", c.image);
    const RunResult run = run_in(dir, {"rom.z64"}, "\n");
    EXPECT_EQ(run.status, c.code);
    EXPECT_EQ(run.err, c.message + kWait);
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(dir / "binaries"));
    EXPECT_FALSE(fs::exists(dir / "decompressed"));
  }
}

// With standard input open and silent, a refusal must not end the program.
TEST(Refusal, WaitsForACharacterBeforeEnding) {
  const char* runner = std::getenv("ZV_RUNNER");
  if (runner != nullptr && *runner == '\0') runner = nullptr;
  TempDir dir;
  zvtest::write_file(dir / "rom.z64", small_image({{0, 0x37}}, 64));
  int to_child[2];
  ASSERT_EQ(pipe(to_child), 0);
  const std::string program = zvtest::program_path("zvextract");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(to_child[0], 0);
    close(to_child[1]);
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 2);
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    if (runner != nullptr) {
      execlp(runner, runner, program.c_str(), "rom.z64", static_cast<char*>(nullptr));
    } else {
      execl(program.c_str(), program.c_str(), "rom.z64", static_cast<char*>(nullptr));
    }
    _exit(127);
  }
  close(to_child[0]);
  int status = 0;
  // Long enough for the program to reach its refusal; a runner such as wine starts slower.
  std::this_thread::sleep_for(std::chrono::milliseconds(runner != nullptr ? 2000 : 300));
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "ended without waiting";
  ASSERT_EQ(write(to_child[1], "\n", 1), 1);
  close(to_child[1]);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

TEST(Prompt, AsksUntilAnImageOpensAndEndsWhenInputEnds) {
  TempDir dir;
  fs::create_directory(dir / "a folder");
  zvtest::write_file(dir / "rom.z64", small_image({{0, 0x40}}, 64));
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string out;
  };
  const std::string prompt = "\nFile to open: ";
  const Case cases[] = {
      {"no argument", {}, "rom.z64\n\n", 3, prompt},
      {"an argument that does not open", {"missing.z64"}, "a folder\nrom.z64\n\n", 3, prompt + prompt},
      {"input ends at the prompt", {"a folder"}, "missing.z64\n", 6, prompt + prompt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult run = run_in(dir, c.args, c.input);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    if (c.status == 6) {
      EXPECT_THAT(run.err, HasSubstr("zvextract: standard input ended"));
    }
  }
}

TEST(Outputs, FailuresEndTheWalkNamingThePathAndNeverTouchTheImage) {
  const FullImage full = full_image(kZorvan, 2);
  const std::string first_raw = raw_name(kZorvan, kZorvan.start);
  const std::string first_expanded = expanded_name(kZorvan, kZorvan.start);
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> prepare;
    std::string image_name;
    std::string named;
  };
  const Case cases[] = {
      {"binaries is a file", [](const TempDir& d) { zvtest::write_text(d / "binaries", "x"); },
       "rom.z64", "binaries"},
      {"the image is the first raw copy",
       [&](const TempDir& d) {
         fs::create_directory(d / "binaries");
         zvtest::write_file(d / "binaries" / first_raw, full.image);
       },
       "binaries/" + first_raw, printed_path("binaries", first_raw)},
      // Under Wine the Windows build writes through the link to the host's /dev/full too.
      {"a write fails",
       [&](const TempDir& d) {
         fs::create_directory(d / "decompressed");
         fs::create_symlink("/dev/full", d / "decompressed" / first_expanded);
       },
       "rom.z64", printed_path("decompressed", first_expanded)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (c.image_name == "rom.z64") zvtest::write_file(dir / "rom.z64", full.image);
    c.prepare(dir);
    const RunResult run = extract(dir, c.image_name);
    EXPECT_EQ(run.status, 7);
    EXPECT_THAT(run.err, HasSubstr("zvextract: could not "));
    EXPECT_THAT(run.err, HasSubstr(c.named));
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(zvtest::read_file(dir / c.image_name), full.image);
  }
}

}  // namespace
