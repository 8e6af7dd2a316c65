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
