// zvrom through a translation done in rounds, on sample images of both games
// checked through zvextract: a fresh extraction inserted whole gives the same
// image, one edit gives a patch of about one file, the last file of a region
// is replaceable, names of the first extraction hold in later rounds, dry
// runs write nothing, --chip stands in for an unknown boot code, and the
// patch commands tell the mistakes of a round.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bytes.hpp"
#include "checksum.hpp"
#include "packed_file.hpp"
#include "program.hpp"
#include "sample_data.hpp"
#include "sample_image.hpp"

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;
using zvtest::Bytes;
using zvtest::read_file;
using zvtest::RunResult;
using zvtest::TempDir;
using zvtest::write_file;

namespace {

// Runs zvrom with `dir` as its working directory, so that the tests can pass bare file names and
// then find the same bare names in its messages.
RunResult zvrom(const fs::path& dir, std::vector<std::string> args) {
  return zvtest::run_program("zvrom", {.args = std::move(args), .cwd = dir});
}

// `format` must take exactly one unsigned long long. The default gives the upper-case digits of
// the program's messages, "%llx" the lower-case ones of the extracted files' names: 0x2E2540
// becomes "2E2540" or "2e2540", with no 0x before it. Sixteen digits and the closing zero fit the
// 24 characters.
std::string hex_of(std::uint64_t v, const char* format = "%llX") {
  char text[24];
  std::snprintf(text, sizeof text, format, static_cast<unsigned long long>(v));
  return text;
}

// A path as the program prints it: the Windows build joins with a backslash.
std::string printed(const std::string& folder, const std::string& name) {
  return folder + (zvtest::under_windows() ? "\\" : "/") + name;
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  // The search goes on one character after each hit, so overlapping hits would count too. The
  // texts counted here, such as "  unchanged", cannot overlap themselves, so the count is that of
  // the report lines.
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Works on its own copy and returns it. The chip comes from the image's boot code, so that code
// has to be in place before the call; when no sums can be computed for it, the copy comes back as
// it was.
Bytes with_good_checksums(Bytes image) {
  if (const auto sums = zv::compute_checksums(image, zv::detect_boot_chip(image))) zv::store_checksums(image, *sums);
  return image;
}

// Zero bytes after a region's end, before the junk that follows: room for
// the last file to grow.
constexpr std::uint32_t kRoomAfterRegion = 0x100;

// An image with the truth about it: the tests take their expected offsets, sizes and names from
// `placed`, not from zvrom's own list, so a walk that goes wrong cannot confirm itself.
struct GameImage {
  std::string name;
  std::string suffix;  // of zvextract's names, before ".bin"
  Bytes bytes;
  std::vector<zvsample::Placed> placed;  // the sample maker's listing
};

// A sample image of one game, boot chip 6102 with good checksums.
GameImage make_game(bool sequel, unsigned seed) {
  // The regions of the two games; the first pair is kZorvanStart and kZorvanEnd of
  // rom_fixture.hpp.
  const std::uint32_t start = sequel ? 0x30B480 : 0x2E2540;
  const std::uint32_t end = sequel ? 0x980340 : 0x657F14;
  std::mt19937 rng(seed);
  // The byte 0x5A or 0x58 marks the game. The image goes on for 0x2000 bytes past the region's
  // end, so the first game's image is 0x659F14 bytes long.
  GameImage game{sequel ? "Zorvan V2" : "Zorvan", sequel ? " ZVV2" : " ZV", zvsample::blank_image(sequel ? 0x5A : 0x58, end + 0x2000), {}};
  // The steps below draw from one generator in turn, so the seed settles the whole image, and a
  // step added or moved changes what the later ones draw. The junk starts at 0x1000 to leave the
  // header and the boot code alone.
  zvsample::forge_boot_code(game.bytes, zvsample::kBootCrc6102, rng);
  zvsample::fill_junk(game.bytes, 0x1000, start, rng);
  game.placed = zvsample::fill_region(game.bytes, start, end, rng);
  zvsample::fill_junk(game.bytes, end + kRoomAfterRegion, game.bytes.size(), rng);
  // This comes last, because the sums cover bytes from 0x1000 on, which the junk has just filled.
  // The packed files lie beyond 0x101000, where the sums end, which is why an insertion later
  // finds them already right.
  game.bytes = with_good_checksums(std::move(game.bytes));
  return game;
}

const std::vector<GameImage>& games() {
  // Built at the first call and then shared by the tests of this file, since filling two whole
  // regions is slow work. The images are const: a test that needs a damaged one changes a copy.
  // Index 0 is Zorvan, index 1 Zorvan V2.
  static const std::vector<GameImage> both{make_game(false, 90), make_game(true, 91)};
  return both;
}

// Names carry the offset where the search for a file began, not that of its header; the two differ
// when zeros lie between a file and the one before it. For 0x2E2540 this gives "2e2540 ZV.bin".
std::string raw_name(const GameImage& game, std::uint64_t search_start) {
  return hex_of(search_start, "%llx") + game.suffix + ".bin";
}
std::string expanded_name(const GameImage& game, std::uint64_t search_start) {
  return hex_of(search_start, "%llx") + game.suffix + " expanded.bin";
}

// zvextract's outputs, in the walk's order (the order of the offsets in their names).
struct Extraction {
  // The three vectors run in parallel: index i is the i-th file of the walk in each, and so also
  // `placed[i]` of the game that was extracted.
  std::vector<std::string> raw_names;
  std::vector<Bytes> raw;
  std::vector<Bytes> expanded;
};

// `status` is what zvextract should end with, 5 for a damaged image. The check is an EXPECT
// because ASSERT macros cannot be used in a function that returns a value; after a failure the
// reading below still goes on.
Extraction extract(const fs::path& folder, const Bytes& image, int status = 0) {
  fs::create_directories(folder);
  write_file(folder / "rom.z64", image);
  const RunResult run = zvtest::run_program("zvextract", {.args = {"rom.z64"}, .cwd = folder});
  EXPECT_EQ(run.status, status) << run.err;
  Extraction out;
  for (const auto& entry : fs::directory_iterator(folder / "binaries")) out.raw_names.push_back(entry.path().filename().string());
  // A directory iterator promises no order. stoull reads the hexadecimal digits at the head of a
  // name and stops at the blank, so the sort is by offset.
  std::sort(out.raw_names.begin(), out.raw_names.end(), [](const std::string& a, const std::string& b) {
    return std::stoull(a, nullptr, 16) < std::stoull(b, nullptr, 16);
  });
  for (const std::string& name : out.raw_names) {
    out.raw.push_back(read_file(folder / "binaries" / name));
    // The expanded copy's name is built from the raw one's, cut at its first dot: "2e2540 ZV.bin"
    // leads to "2e2540 ZV expanded.bin".
    out.expanded.push_back(read_file(folder / "decompressed" / (name.substr(0, name.find('.')) + " expanded.bin")));
  }
  return out;
}

// Every file but the one at `changed` came back byte for byte.
void expect_others_unchanged(const Extraction& before, const Extraction& after, std::size_t changed) {
  // Keeps the indices below within both extractions. A failed ASSERT leaves this helper only; the
  // test that called it goes on.
  ASSERT_EQ(before.raw.size(), after.raw.size());
  for (std::size_t i = 0; i < before.raw.size(); ++i) {
    if (i == changed) continue;
    // Compared inside EXPECT_TRUE, so that a difference prints the file's name and not two dumps
    // of bytes. The names themselves are not compared, as a file's search start may move when the
    // one before it changes size.
    EXPECT_TRUE(before.raw[i] == after.raw[i]) << before.raw_names[i];
    EXPECT_TRUE(before.expanded[i] == after.expanded[i]) << before.raw_names[i];
  }
}

// ---------------------------------------------------------------------------

TEST(ZvromRounds, EveryFileOfAFreshExtractionGivesTheSameImageAndNoPatch) {
  for (const GameImage& game : games()) {
    // The same round trip by both ways in: expanded files, which zvrom has to match against what
    // the image holds, and raw packed copies.
    for (const char* folder : {"decompressed", "binaries"}) {
      SCOPED_TRACE(game.name + " " + folder);
      TempDir dir;
      extract(dir.path(), game.bytes);
      RunResult run = zvrom(dir.path(), {"insert", "rom.z64", folder, "-o", "same.z64"});
      ASSERT_EQ(run.status, 0) << run.err;
      // A count equal to the number of files shows that none of the folder was passed over and
      // none was packed anew.
      EXPECT_EQ(count_of(run.out, "  unchanged"), game.placed.size());
      EXPECT_THAT(run.out, HasSubstr(", already right\n"));
      EXPECT_THAT(run.out, Not(HasSubstr("Renamed")));
      EXPECT_TRUE(read_file(dir / "same.z64") == game.bytes);

      // Two equal images are most likely a slip in a round, so this ends with status 1 and leaves
      // no patch behind.
      run = zvrom(dir.path(), {"patch", "rom.z64", "same.z64", "-o", "round.bps"});
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "zvrom: rom.z64 and same.z64 are identical: a patch between them would change nothing; "
                         "nothing was written (--allow-empty writes it)\n");
      EXPECT_FALSE(fs::exists(dir / "round.bps"));
    }
  }
}

TEST(ZvromRounds, ADamagedFileInsertedAsExtractedStaysAsItWas) {
  // The stream of one file reaches past its packed_size: zvextract keeps
  // what it decoded before the file's end (and ends with status 5).
  const GameImage& game = games()[0];
  Bytes image = game.bytes;
  const std::uint32_t header = game.placed[7].header;
  // The header is made of big-endian words: packed_size at 0, tail_size at 4, expanded_size at 8.
  // Byte 6 is therefore the one that counts in steps of 0x100.
  image[header + 6] = static_cast<std::uint8_t>(image[header + 6] + 1);  // tail_size 0x100 larger
  TempDir dir;
  const Extraction before = extract(dir.path(), image, 5);
  ASSERT_EQ(before.raw.size(), game.placed.size());
  // The expanded copy of the damaged file is incomplete, and packing it would give a well-formed
  // file in place of the damaged one. The file must instead be seen as equal to what the image's
  // own file yields, and its stored bytes kept.
  const RunResult run = zvrom(dir.path(), {"insert", "rom.z64", "decompressed", "-o", "same.z64"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(count_of(run.out, "  unchanged"), game.placed.size());
  EXPECT_TRUE(read_file(dir / "same.z64") == image);
}

TEST(ZvromRounds, OneEditedFileAmongTheRestGivesAPatchOfAboutItsSize) {
  for (const GameImage& game : games()) {
    SCOPED_TRACE(game.name);
    TempDir dir;
    const Extraction before = extract(dir / "x", game.bytes);
    // The edits go into a copy of the folder, as a translator would keep it, and the extraction
    // itself stays as it was.
    fs::copy(dir / "x" / "decompressed", dir / "x" / "work");
    const std::size_t k = game.placed.size() / 2;
    Bytes edited = before.expanded[k];
    // An XOR with a value other than zero is sure to change the byte, whatever it was.
    edited[edited.size() / 2] ^= 0x5A;
    write_file(dir / "x" / "work" / expanded_name(game, game.placed[k].search_start), edited);
    // In a folder, a file with a foreign name is passed over and reported. Named on the command
    // line itself, the same notes.txt is refused, as zvrom_test.cpp checks.
    zvtest::write_text(dir / "x" / "work" / "notes.txt", "a file of the translator's own");

    const RunResult run = zvrom(dir / "x", {"insert", "rom.z64", "work", "-o", "new.z64"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(count_of(run.out, "  unchanged"), game.placed.size() - 1);
    EXPECT_THAT(run.out, HasSubstr("\nPassed over, named otherwise than zvextract names its files: " +
                                   printed("work", "notes.txt") + "\n"));
    ASSERT_EQ(zvrom(dir / "x", {"patch", "rom.z64", "new.z64", "-o", "round.bps"}).status, 0);
    const Bytes packed = zv::pack_bytes(edited);
    // The patch may hold the newly packed file once, and 200 bytes for its own framing and the few
    // other bytes. A larger one would mean that unchanged parts of the image were stored too.
    EXPECT_LE(read_file(dir / "x" / "round.bps").size(), packed.size() + 200);

    const Extraction after = extract(dir / "y", read_file(dir / "x" / "new.z64"));
    EXPECT_TRUE(after.raw[k] == packed);
    EXPECT_TRUE(after.expanded[k] == edited);
    expect_others_unchanged(before, after, k);
  }
}

TEST(ZvromRounds, TheLastFileOfEachGameTakesAShorterOrLongerPacking) {
  for (const GameImage& game : games()) {
    const zvsample::Placed& last = game.placed.back();
    // What the last file can take: its own bytes and the 0x100 zeros that make_game leaves before
    // the junk.
    const std::uint64_t room = last.packed_size + kRoomAfterRegion;
    TempDir dir;
    const Extraction before = extract(dir / "x", game.bytes);
    const Bytes& data = before.expanded.back();
    // Random bytes pack to about 9/8 of their size: this many fill the room
    // past the old file's end.
    const Bytes grown = zvtest::sample(zvtest::Kind::kRandom, (room - 100) * 8 / 9, 92);
    // The expected raw size differs by case. The region's walk ends with this file, so a shorter
    // packing keeps the old packed_size and leaves the rest zero, while a longer one has to raise
    // it.
    const struct {
      const char* label;
      Bytes data;
      std::uint64_t raw_size;  // of the last raw copy afterwards
    } cases[] = {
        {"unchanged", data, last.packed_size},
        {"shorter", Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(data.size() / 3)), last.packed_size},
        {"longer", grown, zv::pack_bytes(grown).size()},
    };
    // Guards on the sizes chosen above. With a packed_size of 0x400, say, the room is 1280 bytes
    // and `grown` has (1280 - 100) * 8 / 9 = 1048; it packs to about 1179 bytes and the 12-byte
    // header, more than 1024 and within the room.
    ASSERT_GT(cases[2].raw_size, last.packed_size);
    ASSERT_LE(cases[2].raw_size, room);
    for (const auto& c : cases) {
      SCOPED_TRACE(game.name + ", " + c.label);
      const std::string name = expanded_name(game, last.search_start);
      fs::create_directories(dir / "work");
      write_file(dir / "work" / name, c.data);
      // Each case starts again from the first image, x/rom.z64, so no case builds on the one
      // before it.
      const RunResult run = zvrom(dir.path(), {"insert", "x/rom.z64", "work/" + name, "-o", "new.z64"});
      ASSERT_EQ(run.status, 0) << run.err;
      if (std::string(c.label) == "shorter") {
        EXPECT_THAT(run.out, HasSubstr("the walk ends after it: packed_size kept at 0x" + hex_of(last.packed_size)));
      }
      const Bytes out = read_file(dir / "new.z64");
      if (std::string(c.label) == "unchanged") {
        EXPECT_TRUE(out == game.bytes);
      }
      const Extraction after = extract(dir / c.label, out);
      // The last file's search start depends on the file before it, which did not change, so no
      // name may move.
      EXPECT_EQ(after.raw_names, before.raw_names);
      ASSERT_EQ(after.raw.size(), before.raw.size());
      EXPECT_EQ(after.raw.back().size(), c.raw_size);
      EXPECT_TRUE(after.expanded.back() == c.data);
      expect_others_unchanged(before, after, before.raw.size() - 1);
    }
  }
}

TEST(ZvromRounds, NamesOfTheFirstExtractionHoldInTheImagesOfLaterRounds) {
  const GameImage& game = games()[0];
  const std::vector<zvsample::Placed>& placed = game.placed;
  TempDir dir;
  const Extraction first = extract(dir / "x", game.bytes);
  // Round 1: the first file shrinks, so the search for the second starts earlier.
  const Bytes shorter(first.expanded[0].begin(), first.expanded[0].begin() + 1000);
  // The search for a file starts where the one before it ends, so the second file's new search
  // start is the first one's header plus its new packed size. Its header stays where it was.
  const std::uint64_t moved_to = placed[0].header + zv::pack_bytes(shorter).size();
  // Without a move there would be no renaming to test.
  ASSERT_LT(moved_to, placed[1].search_start);
  fs::create_directories(dir / "r1");
  write_file(dir / "r1" / expanded_name(game, placed[0].search_start), shorter);
  RunResult run = zvrom(dir.path(), {"insert", "x/rom.z64", "r1", "-o", "r1.z64"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string old_name = raw_name(game, placed[1].search_start);
  const std::string new_name = raw_name(game, moved_to);
  // One file is renamed and no more: the second file keeps its header and size, so the search for
  // the third starts where it did.
  EXPECT_THAT(run.out, HasSubstr("Renamed: the search start moved for 1 file"));
  EXPECT_THAT(run.out, HasSubstr(hex_of(placed[1].header) + "  " + old_name + "  " + new_name + "\n"));
  run = zvrom(dir.path(), {"insert", "x/rom.z64", "r1", "--dry-run", "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The JSON gives offsets as decimal numbers, the names keep their hexadecimal ones.
  EXPECT_THAT(run.out, HasSubstr("\"renamed\": [\n    {\"header_offset\": " + std::to_string(placed[1].header) +
                                 ", \"old_name\": \"" + old_name + "\", \"new_name\": \"" + new_name + "\"}\n  ]"));

  // Round 2, into the image of round 1, by the name of the first extraction.
  Bytes edited = first.expanded[1];
  edited[3] ^= 0x20;
  fs::create_directories(dir / "r2");
  write_file(dir / "r2" / expanded_name(game, placed[1].search_start), edited);
  run = zvrom(dir.path(), {"insert", "r1.z64", "r2", "-o", "r2.z64"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The old offset now lies between the file's new search start and its header. That is still
  // enough to tell which file is meant, and the report says so.
  EXPECT_THAT(run.out, HasSubstr("named for 0x" + hex_of(placed[1].search_start) + ", its search start is 0x" +
                                 hex_of(moved_to)));
  const Extraction second = extract(dir / "y", read_file(dir / "r2.z64"));
  EXPECT_EQ(second.raw_names[1], new_name);
  EXPECT_TRUE(second.expanded[0] == shorter);
  EXPECT_TRUE(second.expanded[1] == edited);
  for (std::size_t i = 2; i < first.raw.size(); ++i) EXPECT_TRUE(second.raw[i] == first.raw[i]) << first.raw_names[i];

  // A name reaches no further than one file: past the last header nothing answers.
  const std::string beyond = expanded_name(game, placed.back().header + 4);
  write_file(dir / beyond, edited);
  run = zvrom(dir.path(), {"insert", "r2.z64", beyond, "-o", "r3.z64"});
  EXPECT_EQ(run.status, 2);
  EXPECT_THAT(run.err, HasSubstr(beyond + ": no packed file of r2.z64 has its search start at 0x"));
  EXPECT_FALSE(fs::exists(dir / "r3.z64"));
}

TEST(ZvromRounds, AFileThatWouldLeadTheWalkAstrayIsNamedAndNothingIsWritten) {
  // Files that run over the skip stretches' starts, one of them then cut
  // short so that zeros lie where the first stretch begins: a packed file
  // ending exactly there would make the walk jump over the stretch.
  // The first layout in which the file after that one has its header inside
  // the stretch, where the jump would pass it by.
  std::mt19937 rng;
  Bytes image;
  std::vector<zvsample::Placed> placed;
  std::size_t found = 0;
  // Tries seeds until a layout fits; a fixed seed would break as soon as the sample maker drew
  // differently. `found` is the index of the file after the wanted one, so 0 can stand for none
  // yet.
  for (unsigned seed = 93; seed < 193 && found == 0; ++seed) {
    rng.seed(seed);
    image = zvsample::blank_image(0x58, 0x657F14 + 0x2000);
    zvsample::FillOptions options;
    // Lets files lie across the stretches' starts, which the sample maker otherwise avoids by
    // ending a file there.
    options.end_at_stretches = false;
    placed = zvsample::fill_region(image, 0x2E2540, 0x657F14, rng, options);
    zvsample::fill_junk(image, 0x657F14, image.size(), rng);
    for (std::size_t i = 0; i + 1 < placed.size(); ++i) {
      // Three conditions: the file starts far enough before 0x3199F4 for a header and some data,
      // it reaches past that point, and the next header lies before 0x31C290, where a jump would
      // miss it.
      if (placed[i].header + 12 < 0x3199F4 && placed[i].header + placed[i].packed_size > 0x3199F4 &&
          placed[i + 1].header < 0x31C290) {
        found = i + 1;
        break;
      }
    }
  }
  ASSERT_NE(found, 0u);
  const auto over = placed.begin() + static_cast<std::ptrdiff_t>(found - 1);
  // Exactly as many bytes as lie between this file's header and the stretch, so that it ends at
  // 0x3199F4. `short.bin` is the smallest there can be, a header of 12 bytes and nothing after it.
  const Bytes astray = zvsample::packed_file_of_size(rng, 0x3199F4 - over->header);
  const Bytes shorter = zvsample::packed_file_of_size(rng, 12);
  TempDir dir;
  write_file(dir / "rom.z64", image);
  write_file(dir / "short.bin", shorter);
  write_file(dir / "astray.bin", astray);
  const std::string at = hex_of(over->header, "%llx");
  ASSERT_EQ(zvrom(dir.path(), {"insert", "rom.z64", "--at", at, "--packed", "short.bin", "-o", "cut.z64"}).status, 0);

  const RunResult run = zvrom(dir.path(), {"insert", "cut.z64", "--at", at, "--packed", "astray.bin", "-o", "new.z64"});
  EXPECT_EQ(run.status, 1);
  // The whole message is pinned, since the user has to learn from it which of the given files
  // caused the trouble and what to do about it.
  EXPECT_EQ(run.err, "zvrom: new.z64 was not written: the new image's walk differs from the old one's at 0x" +
                         hex_of((over + 1)->header) + ": astray.bin, inserted at 0x" + hex_of(over->header) +
                         ", changed it (it now ends at 0x3199F4, where a skip stretch begins, so the walk jumps to "
                         "0x31C290); give that file a packing of another size (zvrom pack --smallest, or a few bytes "
                         "more or less of data) and insert it again\n");
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(fs::exists(dir / "new.z64"));
}

TEST(ZvromRounds, ADryRunChecksAndReportsButWritesNothing) {
  const GameImage& game = games()[0];
  TempDir dir;
  Bytes bad = game.bytes;
  // CRC1 is stored at 0x10 to 0x13, so one flipped bit there makes that word wrong.
  bad[0x10] ^= 0x01;  // a wrong CRC1, for crc --fix
  write_file(dir / "rom.z64", bad);
  Bytes edited = zvtest::sample(zvtest::Kind::kText, 500, 94);
  const std::string name = expanded_name(game, game.placed[0].search_start);
  write_file(dir / name, edited);
  // Far too large for the first file's room, so that a dry run is seen to refuse just as a real
  // run would.
  write_file(dir / "big.bin", zvtest::sample(zvtest::Kind::kRandom, 100000, 95));
  // `says` is looked for in both outputs joined, as refusals go to standard error and reports to
  // standard output. The last row shows that naming an input as the output is refused even when
  // nothing would be written.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string says;
  } cases[] = {
      {{"insert", "rom.z64", name, "--dry-run"}, 0, "rom.z64 (dry run: nothing was written)\n"},
      {{"insert", "rom.z64", name, "-o", "new.z64", "--dry-run"}, 0, "rom.z64 -> new.z64 (dry run: nothing was written)\n"},
      {{"insert", "rom.z64", name, "--dry-run"}, 0, ", would be fixed\n"},
      {{"insert", "rom.z64", name, "--dry-run", "--json"}, 0, "\"written\": false,"},
      {{"insert", "rom.z64", "--at", "2e2540", "--expanded", "big.bin", "--dry-run"}, 1, "big.bin does not fit at 0x2E2540"},
      {{"crc", "rom.z64", "--fix", "--dry-run"}, 0, "Dry run: rom.z64 would hold the computed words; nothing was written\n"},
      {{"crc", "rom.z64", "--fix", "-o", "new.z64", "--dry-run"}, 0, "Dry run: new.z64 would hold the computed words"},
      {{"insert", "rom.z64", name, "-o", "rom.z64", "--dry-run"}, 7, "could not write rom.z64: it is an input of this run"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.says);
    const RunResult run = zvrom(dir.path(), c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_THAT(run.out + run.err, HasSubstr(c.says));
    EXPECT_FALSE(fs::exists(dir / "new.z64"));
    EXPECT_TRUE(read_file(dir / "rom.z64") == bad);
    // The three files put there by the test: rom.z64, the edited one and big.bin. A temporary file
    // left behind would make a fourth.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
  }
}

TEST(ZvromRounds, ChipGivesTheModelsChecksumsForAnUnknownBootCodeOnly) {
  const GameImage& game = games()[0];
  Bytes unknown = game.bytes;
  std::mt19937 rng(96);
  // Changes the boot code so that its CRC-32 is 0x12345678, which belongs to no chip that zvrom
  // knows.
  zvsample::forge_boot_code(unknown, 0x12345678, rng);
  const std::string name = expanded_name(game, game.placed[0].search_start);
  const struct {
    const char* chip;
    zv::BootChip model;
  } chips[] = {{"6101", zv::BootChip::k6101}, {"6102", zv::BootChip::k6102}, {"6103", zv::BootChip::k6103},
               {"6105", zv::BootChip::k6105}, {"6106", zv::BootChip::k6106}};
  for (const auto& c : chips) {
    SCOPED_TRACE(c.chip);
    TempDir dir;
    write_file(dir / "rom.z64", unknown);
    write_file(dir / name, zvtest::sample(zvtest::Kind::kText, 700, 97));
    // The expected words come straight from the core, with the chip named instead of detected.
    const zv::HeaderChecksums sums = *zv::compute_checksums(unknown, c.model);

    RunResult run = zvrom(dir.path(), {"crc", "rom.z64", "--chip", c.chip, "--fix", "-o", "fixed.z64"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("Boot chip: " + std::string(c.chip) +
                                   " (as --chip says; the boot code is unknown, its CRC-32 0x12345678)\n"));
    EXPECT_TRUE(zv::stored_checksums(read_file(dir / "fixed.z64")) == sums);

    run = zvrom(dir.path(), {"insert", "rom.z64", name, "--chip", c.chip, "-o", "new.z64"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("Checksums: boot chip " + std::string(c.chip) + " (as --chip says"));
    const Bytes out = read_file(dir / "new.z64");
    // Computed from the written image, not taken from `sums`, because an insertion answers for the
    // bytes it wrote.
    EXPECT_TRUE(zv::stored_checksums(out) == *zv::compute_checksums(out, c.model));
  }

  // A known boot code takes no other chip.
  TempDir dir;
  write_file(dir / "rom.z64", game.bytes);
  write_file(dir / name, zvtest::sample(zvtest::Kind::kText, 700, 97));
  // An empty `err` means that the run is accepted: naming the chip that the boot code already
  // shows does no harm. 7101 is refused as a value, though reports give it as another name of the
  // 6102.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } refusals[] = {
      {{"crc", "rom.z64", "--chip", "6105"}, 2,
       "zvrom: crc: --chip 6105 does not hold for rom.z64: its boot code is that of the 6102 (leave --chip out)"},
      {{"insert", "rom.z64", name, "--chip", "6103", "-o", "new.z64"}, 2,
       "zvrom: insert: --chip 6103 does not hold for rom.z64: its boot code is that of the 6102"},
      {{"crc", "rom.z64", "--chip", "7101"}, 2, "zvrom: crc: --chip takes 6101, 6102, 6103, 6105 or 6106, not 7101"},
      {{"crc", "rom.z64", "--chip", "6102"}, 0, ""},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.args[0] + " " + c.args[3]);
    const RunResult run = zvrom(dir.path(), c.args);
    EXPECT_EQ(run.status, c.status);
    if (c.err.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_THAT(run.err, StartsWith(c.err));
    }
    EXPECT_FALSE(fs::exists(dir / "new.z64"));
  }
}

TEST(ZvromRounds, PatchAndApplyTellTheMistakesOfARound) {
  const GameImage& game = games()[0];
  Bytes modified = game.bytes;
  // One byte inside the fourth packed file, enough to give the two images different CRC-32s.
  modified[game.placed[3].header + 40] ^= 0x01;
  TempDir dir;
  write_file(dir / "rom.z64", game.bytes);
  write_file(dir / "same.z64", game.bytes);
  write_file(dir / "new.z64", modified);
  ASSERT_EQ(zvrom(dir.path(), {"patch", "rom.z64", "new.z64", "-o", "round.bps"}).status, 0);
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
    Bytes made;  // what out.bin holds afterwards; empty: it is not written
  } cases[] = {
      {{"patch", "rom.z64", "same.z64", "-o", "out.bin"}, 1,
       "zvrom: rom.z64 and same.z64 are identical: a patch between them would change nothing; nothing was written "
       "(--allow-empty writes it)\n",
       {}},
      {{"apply", "round.bps", "rom.z64", "-o", "out.bin"}, 2,
       "zvrom: apply: round.bps is a BPS patch and rom.z64 is not: the file to patch comes first, then the patch "
       "(zvrom apply rom.z64 round.bps -o out.bin) (see zvrom apply --help)\n",
       {}},
      {{"apply", "new.z64", "round.bps", "-o", "out.bin"}, 5,
       "zvrom: new.z64 is already patched: its CRC-32 0x", {}},
      {{"apply", "rom.z64", "round.bps", "-o", "out.bin"}, 0, "", modified},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
    // Removed before each case, so that a file found afterwards was made by that case.
    fs::remove(dir / "out.bin");
    const RunResult run = zvrom(dir.path(), c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_THAT(run.err, StartsWith(c.err));
    // Since an empty `made` stands for no output at all, this table cannot ask for an output of
    // zero bytes.
    if (c.made.empty()) {
      EXPECT_FALSE(fs::exists(dir / "out.bin"));
    } else {
      EXPECT_TRUE(read_file(dir / "out.bin") == c.made);
    }
  }
  // An empty patch on purpose, and what it makes.
  ASSERT_EQ(zvrom(dir.path(), {"patch", "rom.z64", "same.z64", "-o", "empty.bps", "--allow-empty"}).status, 0);
  ASSERT_EQ(zvrom(dir.path(), {"apply", "rom.z64", "empty.bps", "-o", "out.bin"}).status, 0);
  EXPECT_TRUE(read_file(dir / "out.bin") == game.bytes);
}

// The translator's round of the README, command for command.
TEST(ZvromRounds, TheReadmesRoundMakesThePatchOfTheEditsOfEveryRound) {
  const GameImage& game = games()[0];
  const std::vector<std::vector<std::string>> round = {
      {"zvrom", "insert", "Zorvan.z64", "work", "-o", "Zorvan-en.z64"},
      {"zvrom", "patch", "Zorvan.z64", "Zorvan-en.z64", "-o", "Zorvan-en.bps"},
  };
  // The test reads the README of the source tree, so changing a command there or in `round` alone
  // makes it fail.
  const std::string readme = zvtest::read_text(fs::path(ZV_SOURCE_DIR) / "README.md");
  EXPECT_NE(readme.find("zvextract Zorvan.z64\n"), std::string::npos);
  for (const auto& command : round) {
    std::string line;
    for (const std::string& word : command) line += (line.empty() ? "" : " ") + word;
    EXPECT_NE(readme.find(line + "\n"), std::string::npos) << "the README's round lacks: " << line;
  }

  TempDir dir;
  write_file(dir / "Zorvan.z64", game.bytes);
  ASSERT_EQ(zvtest::run_program("zvextract", {.args = {"Zorvan.z64"}, .cwd = dir.path()}).status, 0);
  fs::copy(dir / "decompressed", dir / "work");
  std::vector<Bytes> edits;
  // The first element is spelled as a size_t because the list needs both to be of one type.
  for (const std::size_t k : {std::size_t{5}, game.placed.size() - 3}) {  // one edit more each round
    const fs::path file = dir / "work" / expanded_name(game, game.placed[k].search_start);
    // The edit is made in the work folder, which keeps those of earlier rounds, while `insert`
    // starts from the untouched Zorvan.z64 each time. The second patch therefore holds both edits
    // and replaces the first.
    Bytes data = read_file(file);
    data[data.size() / 3] ^= 0x11;
    write_file(file, data);
    edits.push_back(data);
    std::vector<RunResult> runs;
    for (const auto& command : round) {
      // The first word is the program's name, which the helper supplies itself.
      runs.push_back(zvrom(dir.path(), std::vector<std::string>(command.begin() + 1, command.end())));
      ASSERT_EQ(runs.back().status, 0) << runs.back().err;
    }
    EXPECT_EQ(count_of(runs[0].out, "  unchanged"), game.placed.size() - edits.size());
  }
  // Only the last patch is applied, to the original image: it alone has to bring both edits.
  ASSERT_EQ(zvrom(dir.path(), {"apply", "Zorvan.z64", "Zorvan-en.bps", "-o", "made.z64"}).status, 0);
  const Extraction made = extract(dir / "check", read_file(dir / "made.z64"));
  EXPECT_TRUE(made.expanded[5] == edits[0]);
  EXPECT_TRUE(made.expanded[game.placed.size() - 3] == edits[1]);
}

}  // namespace
