// zvrom as a user and a script meet it: every command on synthetic images
// (boot code forged to each chip), checked byte for byte against the core,
// against zvextract's walk and against hand-made byte orders; the command
// lines it refuses, the inputs it cannot use and the outputs it cannot write.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bps.hpp"
#include "bytes.hpp"
#include "crc32.hpp"
#include "checksum.hpp"
#include "literal_decoder.hpp"
#include "packed_file.hpp"
#include "program.hpp"
#include "rom_fixture.hpp"
#include "sample_data.hpp"
#include "smallest_parse.hpp"

namespace fs = std::filesystem;
using testing::AnyOf;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;
using zvtest::Bytes;
using zvtest::read_file;
using zvtest::RunResult;
using zvtest::TempDir;
using zvtest::write_file;

namespace {

// Runs zvrom inside `dir`, so that relative names in the arguments come back unchanged in its
// messages and whatever it writes stays in the test's own folder.
RunResult zvrom(const fs::path& dir, std::vector<std::string> args) {
  return zvtest::run_program("zvrom", {.args = std::move(args), .cwd = dir});
}

// zvextract writes its folders `binaries` and `decompressed` where it runs, so two images to
// compare need two folders.
RunResult zvextract(const fs::path& dir, const std::string& image) {
  return zvtest::run_program("zvextract", {.args = {image}, .cwd = dir});
}

// A path as the program prints it: the Windows build joins with a backslash.
std::string printed(const std::string& folder, const std::string& name) {
  return folder + (zvtest::under_windows() ? "\\" : "/") + name;
}

// A newline at the end adds no line, while blank lines in the middle are kept, which the tests
// that index into the result rely on. An empty text gives no lines at all.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The cells of a line of aligned columns: runs of two blanks or more part them.
std::vector<std::string> columns(const std::string& line) {
  std::vector<std::string> cells;
  std::size_t at = 0;
  while (at < line.size()) {
    std::size_t end = line.find("  ", at);
    // A single blank does not end a cell, so a name such as "2e2540 ZV expanded.bin" stays whole:
    // "2E2540  a b  10" gives "2E2540", "a b" and "10".
    if (end == std::string::npos) end = line.size();
    cells.push_back(line.substr(at, end - at));
    at = line.find_first_not_of(' ', end);
    // Blanks at the end of the line add no empty cell.
    if (at == std::string::npos) break;
  }
  return cells;
}

// A plain split at commas that knows no quoting, so it suits rows whose fields hold no comma.
// getline drops an empty field after the last comma: "a,,b" gives three fields, "a,b," two.
std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
  return fields;
}

// One row of `zvrom list --csv`.
struct Row {
  // Offsets and sizes, which the CSV gives as decimal numbers.
  std::uint64_t search_start, header, packed_size, tail_size, expanded_size, room;
  bool ends_at_skip;
  // `raw_name` is left empty for a file that runs past the image's end.
  std::string raw_name, expanded_name;
  std::string kind;
};

// Runs `zvrom list --csv` and turns its lines into rows. The header line is compared as a whole,
// because the code below picks the fields by their position.
std::vector<Row> list_rows(const fs::path& dir, const std::string& image) {
  const RunResult run = zvrom(dir, {"list", image, "--csv"});
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<Row> rows;
  const auto lines = lines_of(run.out);
  EXPECT_EQ(lines.at(0),
            "search_start,header_offset,packed_size,tail_size,expanded_size,room,ends_at_skip,runs_past_end,raw_name,"
            "expanded_name,kind");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto f = fields_of(lines[i]);
    // A row with another number of fields is reported and left out, as reading f[10] of it would
    // go past the end.
    if (f.size() != 11) {
      ADD_FAILURE() << "row " << lines[i];
      continue;
    }
    // f[7] is runs_past_end, which has no member of its own: it shows in Row as an empty raw_name.
    rows.push_back({std::stoull(f[0]), std::stoull(f[1]), std::stoull(f[2]), std::stoull(f[3]), std::stoull(f[4]),
                    std::stoull(f[5]), f[6] == "true", f[7] == "false" ? f[8] : "", f[9], f[10]});
  }
  return rows;
}

// Always eight digits, as the program prints checksum words, so zero becomes "0x00000000".
std::string word_hex(std::uint32_t w) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", w);
  return text;
}

// Digits without 0x or leading zeros. Pass "%llx" for the lower-case form used in file names.
std::string hex_of(std::uint64_t v, const char* format = "%llX") {
  char text[24];
  std::snprintf(text, sizeof text, format, static_cast<unsigned long long>(v));
  return text;
}

// Copies `count` bytes. Nothing checks the range, so `from + count` must not exceed the size.
Bytes slice(const Bytes& bytes, std::uint64_t from, std::uint64_t count) {
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
               bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// The image with the checksum words the core computes for its chip.
Bytes with_good_checksums(Bytes image) {
  // For an unknown boot chip there are no sums, and the image is returned unchanged.
  const auto sums = zv::compute_checksums(image, zv::detect_boot_chip(image));
  if (sums) zv::store_checksums(image, *sums);
  return image;
}

// ---------------------------------------------------------------------------

TEST(ZvromCommandLine, HelpAndVersionGoToStandardOutput) {
  TempDir dir;
  RunResult run = zvrom(dir.path(), {"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_THAT(run.out, StartsWith("zvrom: the ROM workbench"));
  // Each command has to appear in the general help at the start of an indented line, and have a
  // help text of its own.
  for (const char* command : {"info", "list", "crc", "swap", "unpack", "pack", "insert", "diff", "patch", "apply"}) {
    EXPECT_THAT(run.out, HasSubstr(std::string("\n  ") + command + " ")) << command;
    // The image does not exist and the last option is unknown: --help has to win over both, before
    // any file is opened or argument refused.
    const RunResult help = zvrom(dir.path(), {command, "whatever.z64", "--help", "--no-such-option"});
    EXPECT_EQ(help.status, 0) << command;
    EXPECT_THAT(help.out, StartsWith(std::string("usage: zvrom ") + command + " ")) << command;
    EXPECT_EQ(help.err, "");
  }
  run = zvrom(dir.path(), {"--version"});
  EXPECT_EQ(run.status, 0);
  // The expected version is a macro that the build passes in.
  EXPECT_EQ(run.out, std::string("zvrom ") + ZV_EXPECTED_VERSION + "\n");

  // With no command at all the usage is an error message: it goes to standard error, with status
  // 2.
  run = zvrom(dir.path(), {});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_THAT(run.err, HasSubstr("usage: zvrom COMMAND"));
}

TEST(ZvromCommandLine, RefusesWrongCommandLinesWithStatus2AndWritesNothing) {
  // One row for each mistake. None of the files named exists, so a message about the command line,
  // not about a missing file, shows that the arguments are checked first.
  const struct {
    std::vector<std::string> args;
    const char* message;  // what standard error begins with, after "zvrom: "
  } cases[] = {
      {{"frobnicate"}, "unknown command frobnicate"},
      {{"info"}, "info: it needs the IMAGE"},
      {{"info", "rom.z64", "more.z64"}, "info: unexpected argument more.z64"},
      {{"info", "--bogus", "rom.z64"}, "info: unknown option --bogus"},
      {{"info", "rom.z64", "--csv=yes"}, "info: option --csv takes no value"},
      {{"list", "rom.z64", "--csv", "--json"}, "list: --csv and --json exclude each other"},
      {{"crc", "rom.z64", "-o", "out.z64"}, "crc: -o writes the fixed image: it needs --fix"},
      {{"crc", "rom.z64", "--to", "v64"}, "crc: --to orders the fixed image: it needs --fix"},
      {{"crc", "rom.z64", "--fix", "--to", "z65"}, "crc: --to takes z64, v64 or n64, not z65"},
      {{"swap", "rom.z64"}, "swap: it needs -o OUT"},
      {{"swap", "rom.z64", "-o"}, "swap: option -o needs a value"},
      {{"unpack", "a.bin"}, "unpack: give -o OUT for one file or -d DIR for several"},
      {{"unpack", "-d", "out"}, "unpack: it needs at least one file"},
      {{"unpack", "a.bin", "b.bin", "-o", "x"}, "unpack: -o names one output; use -d DIR for several files"},
      {{"unpack", "a/x.bin", "b/x.bin", "-d", "out"}, "unpack: two inputs would both be written to "},
      {{"pack", "a.bin", "-o", "x", "-d", "y"}, "pack: -o and -d exclude each other"},
      {{"pack", "a.bin", "-d", "out", "-j", "0"}, "pack: -j takes a number of threads from 1 to 1024, not 0"},
      {{"pack", "a.bin", "-d", "out", "--jobs=many"}, "pack: -j takes a number of threads from 1 to 1024, not many"},
      {{"insert", "rom.z64", "notes.txt", "-o", "x.z64"}, "insert: cannot tell where notes.txt goes"},
      {{"insert", "rom.z64", "--at", "2e2540", "x.bin", "-o", "o.z64"}, "insert: --at 2E2540 needs --packed or --expanded"},
      {{"insert", "rom.z64", "--at", "zz", "x.bin"}, "insert: --at takes a hexadecimal offset, not zz"},
      {{"insert", "rom.z64", "--at", "2e2540", "-o", "o.z64"}, "insert: --at needs a FILE after it"},
      {{"insert", "--packed", "rom.z64", "x.bin"}, "insert: --packed tells what the FILE of an --at holds"},
      {{"insert", "rom.z64", "2e2540 ZV.bin"}, "insert: it needs -o OUT"},
      {{"insert", "rom.z64", "-o", "o.z64"}, "insert: it needs at least one FILE to insert"},
      {{"diff", "a.z64"}, "diff: it needs two images, A and B"},
      {{"patch", "a.z64", "b.z64"}, "patch: it needs -o OUT"},
      {{"apply", "a.z64", "-o", "x"}, "apply: it needs the ORIGINAL and the PATCH"},
  };
  for (const auto& c : cases) {
    // The message is part of the trace, as several rows share a command.
    SCOPED_TRACE(c.args.empty() ? "" : c.args[0] + " " + c.message);
    TempDir dir;
    const RunResult run = zvrom(dir.path(), c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, StartsWith(std::string("zvrom: ") + c.message));
    // One line and no more: the message should not be buried under a usage text.
    EXPECT_EQ(lines_of(run.err).size(), 1u) << run.err;
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
}

TEST(ZvromInputs, RefusesWhatCannotBeReadOrIsNoImage) {
  TempDir dir;
  write_file(dir / "notes.txt", zvtest::bytes_of("hello, this is no image at all, surely not one of a cartridge!!!"));
  // Begins like a z64 image, so that it is refused for its length and not for its first byte.
  write_file(dir / "tiny.z64", {0x80, 0x37, 0x12, 0x40});
  // A well-formed image with game byte 0x41, which belongs to neither game. `info` accepts such an
  // image, while `list`, `insert` and `diff` need a region they know and refuse it.
  Bytes other = zvsample::blank_image(0x41, 0x2000);
  write_file(dir / "other.z64", other);
  fs::create_directory(dir / "folder.z64");
  // Status 3 stands for a file that could not be read, 5 for one that was read and is of no use.
  // In the last row the missing patch is what gets reported, although notes.txt is no image:
  // `apply` patches files of any kind.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {{"info", "missing.z64"}, 3, "zvrom: could not read missing.z64: "},
      {{"list", "folder.z64"}, 3, "zvrom: could not read folder.z64: it is a folder"},
      {{"info", "notes.txt"}, 5,
       "zvrom: notes.txt is not a cartridge image: it begins with 0x68, where an image begins with 0x80 (z64), "
       "0x37 (v64) or 0x40 (n64)\n"},
      {{"crc", "tiny.z64"}, 5, "zvrom: tiny.z64 is not a cartridge image: it is 4 bytes long, shorter than the 64-byte header\n"},
      {{"list", "other.z64"}, 5,
       "zvrom: other.z64 is not an image of Zorvan or Zorvan V2: its game byte at 0x3D is 0x41, not 0x58 or 0x5A\n"},
      {{"insert", "other.z64", "2e2540 ZV.bin", "-o", "x.z64"}, 5, "zvrom: other.z64 is not an image of Zorvan"},
      {{"diff", "other.z64", "other.z64"}, 5, "zvrom: other.z64 is not an image of Zorvan"},
      {{"unpack", "missing.bin", "-o", "x.bin"}, 3, "zvrom: could not read missing.bin: "},
      {{"pack", "missing.bin", "-o", "x.bin"}, 3, "zvrom: could not read missing.bin: "},
      {{"apply", "notes.txt", "missing.bps", "-o", "x.bin"}, 3, "zvrom: could not read missing.bps: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const RunResult run = zvrom(dir.path(), c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, StartsWith(c.message));
    // None of the refused runs may leave an output, under either of the names the rows use.
    EXPECT_FALSE(fs::exists(dir / "x.z64") || fs::exists(dir / "x.bin"));
  }
}

TEST(ZvromInputs, RefusesAnImageLargerThanTheLargestCartridge) {
  TempDir dir;
  write_file(dir / "huge.z64", {0x80});
  // One byte more than 64 MiB, the smallest size that is refused. Growing the file this way saves
  // the test from building so many bytes in memory.
  fs::resize_file(dir / "huge.z64", (std::uintmax_t{64} << 20) + 1);
  const RunResult run = zvrom(dir.path(), {"info", "huge.z64"});
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(run.err, "zvrom: huge.z64 is larger than a cartridge image can be (0x4000000 bytes)\n");
}

// ---------------------------------------------------------------------------
// info, list

TEST(ZvromInfo, TellsTheHeaderTheChecksumsAndTheRegion) {
  zvtest::RomImage rom = zvtest::make_rom(zvsample::kBootCrc6102, 11);
  const std::string title = "ZORVAN SAMPLE       ";
  // The title field is padded with blanks, which the report leaves out.
  std::copy(title.begin(), title.end(), rom.bytes.begin() + 0x20);
  const std::string id = "NZXE";
  // The four letters lie at 0x3B to 0x3E. The third falls on the game byte at 0x3D, and 'X' is
  // 0x58, the value that marks Zorvan, so another letter there would change the game.
  std::copy(id.begin(), id.end(), rom.bytes.begin() + 0x3B);
  Bytes image = with_good_checksums(rom.bytes);
  // Read before the damage below, so `sums` holds the right words for both checksums.
  const zv::HeaderChecksums sums = zv::stored_checksums(image);
  // The word is big-endian, so 0x80 in its first byte is 0x80000000 in its value, the XOR that the
  // expected texts apply to crc2.
  image[0x14] ^= 0x80;  // CRC2 now bad
  TempDir dir;
  // Written in v64 order, while the offsets, words and names expected below are those of the
  // native order.
  write_file(dir / "rom.v64", zvtest::swapped(image, 2));

  RunResult run = zvrom(dir.path(), {"info", "rom.v64"});
  EXPECT_EQ(run.status, 0) << run.err;
  // The report is compared as a whole, so a change to any label or to the spacing shows up here.
  // The size is the region's end plus 0x2000: 0x657F14 + 0x2000 = 0x659F14.
  EXPECT_EQ(run.out, "File:          rom.v64\n"
                     "Byte order:    v64 (16-bit swapped)\n"
                     "Game:          Zorvan (id NZXE, title \"ZORVAN SAMPLE\")\n"
                     "Image size:    0x659F14 bytes\n"
                     "Boot chip:     6102 (also 7101)\n"
                     "CRC1:          stored " + word_hex(sums.crc1) + "  computed " + word_hex(sums.crc1) + "  Good\n"
                     "CRC2:          stored " + word_hex(sums.crc2 ^ 0x80000000u) + "  computed " + word_hex(sums.crc2) +
                         "  Bad\n"
                     "Region:        0x2E2540 up to 0x657F14\n"
                     "Packed files:  " + std::to_string(rom.placed.size()) +
                         " (the walk ended at the region's end, its search start at 0x657F14)\n");

  run = zvrom(dir.path(), {"info", "--json", "rom.v64"});
  EXPECT_EQ(run.status, 0);
  for (const std::string& field :
       {std::string("\"byte_order\": \"v64\""), std::string("\"game\": \"Zorvan\""), std::string("\"game_id\": \"NZXE\""),
        "\"size\": " + std::to_string(zvtest::kZorvanEnd + 0x2000), std::string("\"boot_chip\": \"6102\""),
        "\"crc1\": {\"stored\": " + std::to_string(sums.crc1) + ", \"computed\": " + std::to_string(sums.crc1) +
            ", \"good\": true}",
        std::string("\"packed_files\": ") + std::to_string(rom.placed.size()), std::string("\"walk_end\": \"region-done\"")}) {
    EXPECT_THAT(run.out, HasSubstr(field));
  }
  // A header line and one row. The region's bounds are decimal here: 3024192 is 0x2E2540 and
  // 6651668 is 0x657F14.
  run = zvrom(dir.path(), {"info", "rom.v64", "--csv"});
  ASSERT_EQ(lines_of(run.out).size(), 2u);
  EXPECT_EQ(fields_of(lines_of(run.out)[1]),
            (std::vector<std::string>{"rom.v64", "v64", "Zorvan", "NZXE", "ZORVAN SAMPLE",
                                      std::to_string(zvtest::kZorvanEnd + 0x2000), "6102",
                                      std::to_string(sums.crc1), std::to_string(sums.crc1), "good",
                                      std::to_string(sums.crc2 ^ 0x80000000u), std::to_string(sums.crc2), "bad",
                                      "3024192", "6651668", std::to_string(rom.placed.size())}));
}

// info, list and crc read a pipe whole first, as swap does; they said "it
// begins with nothing" of one.
TEST(ZvromInfo, ReadsAPipeAsItReadsAFile) {
  if (zvtest::under_windows()) GTEST_SKIP() << "no named pipes under Wine";
  const zvtest::RomImage rom = zvtest::make_rom(zvsample::kBootCrc6102, 12);
  const Bytes image = zvtest::swapped(with_good_checksums(rom.bytes), 2);
  TempDir dir;
  write_file(dir / "rom.v64", image);
  // A reader that stops early must not end this process with SIGPIPE.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  for (const char* command : {"info", "list", "crc"}) {
    SCOPED_TRACE(command);
    // The run on the regular file provides the text that the run on the pipe has to match.
    const RunResult from_file = zvrom(dir.path(), {command, "rom.v64"});
    ASSERT_EQ(from_file.status, 0) << from_file.err;
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    // Opening a named pipe for writing waits until someone opens it for reading, so the writer
    // needs a thread of its own while the program runs.
    std::thread writer([&] {
      std::ofstream pipe(dir / "pipe", std::ios::binary);
      pipe.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    });
    const RunResult from_pipe = zvrom(dir.path(), {command, "pipe"});
    // Should the program not have read it all, let the writer finish.
    const int unblock = open((dir / "pipe").c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    if (unblock >= 0) close(unblock);
    // The pipe is made anew for each command, as mkfifo fails on a name that exists.
    fs::remove(dir / "pipe");
    EXPECT_EQ(from_pipe.status, 0) << from_pipe.err;
    std::string expected = from_file.out;
    // The two reports may differ in the file's name and nothing else, so the name is exchanged
    // wherever it stands. The loop ends because "pipe" does not contain "rom.v64".
    for (std::size_t at; (at = expected.find("rom.v64")) != std::string::npos;) expected.replace(at, 7, "pipe");
    EXPECT_EQ(from_pipe.out, expected);
  }
  // The signal's handling belongs to the whole process, so the other tests get back what was set
  // before.
  std::signal(SIGPIPE, previous);
}

TEST(ZvromInfo, TellsAnotherGameAndAnUnknownChip) {
  Bytes image = zvsample::blank_image(0x41, 0x1800);
  // A control character inside the title, to see it printed as \x01 and not sent raw to the
  // terminal.
  image[0x20] = 'A', image[0x21] = 0x01, image[0x22] = 'B';
  TempDir dir;
  write_file(dir / "other.n64", zvtest::swapped(image, 4));
  const RunResult run = zvrom(dir.path(), {"info", "other.n64"});
  // An unknown game or chip is no failure for `info`, which only tells what it sees; `crc` ends
  // with status 1 on an unknown chip.
  EXPECT_EQ(run.status, 0) << run.err;
  const auto lines = lines_of(run.out);
  ASSERT_EQ(lines.size(), 9u) << run.out;
  EXPECT_EQ(lines[1], "Byte order:    n64 (32-bit swapped)");
  // The id's bytes before the game byte are zero and shown as \x00, the game byte 0x41 is the
  // letter A, and what follows it is left out.
  EXPECT_EQ(lines[2], "Game:          other (id \\x00\\x00A, title \"A\\x01B\")");
  EXPECT_THAT(lines[4], StartsWith("Boot chip:     unknown (boot code CRC-32 0x"));
  EXPECT_EQ(lines[5], "CRC1:          stored 0x00000000  computed -           unknown chip");
  // The sums run from 0x1000 up to 0x101000, and this image stops at 0x1800, so the report has to
  // say how the rest is counted.
  EXPECT_EQ(lines[7], "               the image ends at 0x1800, before 0x101000: the checksums count it as zero-filled up to there");
  EXPECT_EQ(lines[8], "Region:        none (not an image of Zorvan or Zorvan V2)");
}

TEST(ZvromList, GivesTheFilesOfZvextractsWalkInEveryByteOrder) {
  const zvtest::RomImage rom = zvtest::make_rom(zvsample::kBootCrc6102, 12);
  TempDir dir;
  write_file(dir / "rom.z64", rom.bytes);
  write_file(dir / "rom.n64", zvtest::swapped(rom.bytes, 4));
  // A folder for zvextract alone, so that its outputs do not mix with the images being listed.
  fs::create_directory(dir / "extract");
  write_file(dir / "extract" / "rom.z64", rom.bytes);
  const RunResult extracted = zvextract(dir / "extract", "rom.z64");
  ASSERT_EQ(extracted.status, 0) << extracted.err;

  const std::vector<Row> rows = list_rows(dir.path(), "rom.z64");
  ASSERT_EQ(rows.size(), rom.placed.size());
  std::set<std::string> listed;
  std::string progress;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.raw_name);
    // The rows are held against three sources: the fixture's own listing here, zvextract's files,
    // and the header and stream decoded from the raw copy.
    EXPECT_EQ(row.search_start, rom.placed[i].search_start);
    EXPECT_EQ(row.header, rom.placed[i].header);
    const Bytes raw = read_file(dir / "extract" / "binaries" / row.raw_name);
    EXPECT_EQ(raw.size(), row.packed_size);
    EXPECT_TRUE(raw == slice(rom.bytes, row.header, row.packed_size));
    // The size comes from really expanding the stream with the tests' own decoder, not from the
    // header, which would only repeat what `list` has read.
    EXPECT_EQ(zvtest::literal_decode(raw).output.size(), row.expanded_size);
    EXPECT_TRUE(fs::exists(dir / "extract" / "decompressed" / row.expanded_name));
    const zv::PackedHeader header = zv::PackedHeader::read(raw.data());
    EXPECT_EQ(row.tail_size, header.tail_size);
    EXPECT_GE(row.room, row.packed_size);
    EXPECT_EQ(row.kind, rom.placed[i].text ? "text" : "data");
    listed.insert(row.raw_name);
    // zvextract prints each file's search start on a line of its own, in upper-case hexadecimal.
    // Collected here, the lines are compared with its whole output below.
    progress += hex_of(row.search_start) + "\n";
  }
  std::set<std::string> extracted_names;
  for (const auto& entry : fs::directory_iterator(dir / "extract" / "binaries")) {
    extracted_names.insert(entry.path().filename().string());
  }
  // Comparing sets catches a file that zvextract wrote and `list` left out; the loop above would
  // miss it.
  EXPECT_EQ(listed, extracted_names);
  EXPECT_EQ(extracted.out, progress);
  // make_rom puts 64 zero bytes after the second head file by default, and a file's room is its
  // packed size and the zeros after it.
  EXPECT_EQ(rows[1].room, rom.head[1].packed.size() + 64);
  EXPECT_TRUE(rows[rom.at_stretch].ends_at_skip);

  // The same rows from the image in another order.
  const RunResult csv = zvrom(dir.path(), {"list", "--csv", "rom.z64"});
  // The CSV does not name the image, so the two outputs have to be equal to the byte.
  EXPECT_EQ(zvrom(dir.path(), {"list", "rom.n64", "--csv"}).out, csv.out);
}

TEST(ZvromList, PrintsColumnsTheStretchesAndTheEnd) {
  const zvtest::RomImage rom = zvtest::make_rom(0, 13);
  TempDir dir;
  write_file(dir / "rom.z64", rom.bytes);
  RunResult run = zvrom(dir.path(), {"list", "rom.z64"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = lines_of(run.out);
  ASSERT_GT(lines.size(), rom.placed.size() + 6);
  EXPECT_EQ(lines[0], "rom.z64: Zorvan, region 0x2E2540 up to 0x657F14, " + std::to_string(rom.placed.size()) + " packed files");
  EXPECT_THAT(lines[2], StartsWith("search  header  packed  tail  "));
  EXPECT_THAT(lines[2], HasSubstr("  kind  raw copy"));
  const std::string first = "2E2540  2E2540  " + hex_of(rom.placed[0].packed_size);
  EXPECT_THAT(lines[3], StartsWith(first));
  EXPECT_THAT(lines[3], HasSubstr("  data  2e2540 ZV.bin  2e2540 ZV expanded.bin"));
  EXPECT_THAT(lines[3 + rom.at_stretch], HasSubstr("ends at a skip stretch"));
  // The first line after the rows and the line that follows them: 3 lines before, one for each
  // file, one between.
  const std::size_t tail = 3 + rom.placed.size() + 1;
  // The length is the difference of the two offsets: 0x31C290 - 0x3199F4 = 0x289C.
  EXPECT_EQ(lines[tail], "skip stretch: 0x3199F4 up to 0x31C290 (0x289C bytes) passed over");
  EXPECT_EQ(lines[tail + 1], "skip stretch: 0x3FAE64 up to 0x41F7D0 (0x2496C bytes) passed over");
  EXPECT_EQ(lines[tail + 2], "skip stretch: 0x435FB4 up to 0x44B8B0 (0x158FC bytes) passed over");
  EXPECT_EQ(lines.back(), "end: the walk ended at the region's end, its search start at 0x657F14");

  run = zvrom(dir.path(), {"list", "rom.z64", "--json"});
  EXPECT_THAT(run.out, HasSubstr("{\"search_start\": 3024192, \"header_offset\": 3024192, \"packed_size\": " +
                                 std::to_string(rom.placed[0].packed_size)));
  EXPECT_THAT(run.out, HasSubstr("\"expanded_name\": \"2e2540 ZV expanded.bin\", \"kind\": \"data\"}"));
  // The same stretch in decimal: 3250676 is 0x3199F4 and 3261072 is 0x31C290.
  EXPECT_THAT(run.out, HasSubstr("\"skip_stretches\": [{\"after\": 3250676, \"resume\": 3261072}, "));
  EXPECT_THAT(run.out, HasSubstr("\"end\": {\"reason\": \"region-done\", \"search_start\": 6651668}\n}\n"));
}

TEST(ZvromList, TellsAWalkCutShortByTheImagesEnd) {
  zvtest::RomImage rom = zvtest::make_rom(0, 14);
  const zvsample::Placed& cut = rom.placed[5];
  // Cuts the image 8 bytes before the end of the sixth file, whose header stays whole. `cut`
  // refers to the listing and not to the bytes, so the resize leaves it valid.
  rom.bytes.resize(cut.header + cut.packed_size - 8);
  TempDir dir;
  write_file(dir / "rom.z64", rom.bytes);
  const std::vector<Row> rows = list_rows(dir.path(), "rom.z64");
  // The cut file is still listed, as the sixth row, and the walk stops there. list_rows has also
  // checked that the status is 0.
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[5].raw_name, "");  // runs past the end
  const RunResult run = zvrom(dir.path(), {"list", "rom.z64"});
  EXPECT_THAT(run.out, HasSubstr("runs past the image's end"));
  EXPECT_THAT(run.out, HasSubstr("end: the walk ended at a packed file that runs past the image's end\n"));
}

// ---------------------------------------------------------------------------
// crc

struct Chip {
  // `boot_crc` is the CRC-32 that make_rom forges the boot code to, and `line` is how `crc` is
  // expected to name the chip found from it.
  const char* name;
  std::uint32_t boot_crc;
  const char* line;
};
const Chip kChips[] = {
    {"6101", zvsample::kBootCrc6101, "Boot chip: 6101"},
    {"6102", zvsample::kBootCrc6102, "Boot chip: 6102 (also 7101)"},
    {"6103", zvsample::kBootCrc6103, "Boot chip: 6103 (also 7103)"},
    {"6105", zvsample::kBootCrc6105, "Boot chip: 6105 (also 7105)"},
    {"6106", zvsample::kBootCrc6106, "Boot chip: 6106 (also 7106)"},
};

TEST(ZvromCrc, ReportsAndFixesTheChecksumsOfEveryChip) {
  for (const Chip& chip : kChips) {
    SCOPED_TRACE(chip.name);
    const zvtest::RomImage rom = zvtest::make_rom(chip.boot_crc, 20);
    const Bytes good = with_good_checksums(rom.bytes);
    const zv::HeaderChecksums sums = zv::stored_checksums(good);
    Bytes bad = good;
    // The first byte of CRC1, so the stored word differs by 0x01000000 in the report below.
    bad[0x10] ^= 0x01;
    TempDir dir;
    write_file(dir / "rom.z64", bad);

    RunResult run = zvrom(dir.path(), {"crc", "rom.z64"});
    // Status 1 for a wrong word, so that a script can tell a bad image from a good one without
    // reading the text.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "rom.z64\n" + std::string(chip.line) + "\nCRC1: stored " + word_hex(sums.crc1 ^ 0x01000000u) +
                           "  computed " + word_hex(sums.crc1) + "  Bad\nCRC2: stored " + word_hex(sums.crc2) +
                           "  computed " + word_hex(sums.crc2) + "  Good\n");

    run = zvrom(dir.path(), {"crc", "rom.z64", "--fix", "-o", "fixed.z64"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("Fixed: fixed.z64 holds the computed words\n"));
    // Equal to the whole good image: the fix may touch the checksum words and no other byte. The
    // input is compared next, as with -o it must stay wrong.
    EXPECT_TRUE(read_file(dir / "fixed.z64") == good);
    EXPECT_TRUE(read_file(dir / "rom.z64") == bad);
    run = zvrom(dir.path(), {"crc", "fixed.z64"});
    EXPECT_EQ(run.status, 0);
    EXPECT_THAT(run.out, HasSubstr("  Good\nCRC2: "));
  }
}

TEST(ZvromCrc, FixesInPlaceInTheImagesOwnOrderOrAnother) {
  const zvtest::RomImage rom = zvtest::make_rom(zvsample::kBootCrc6103, 21);
  const Bytes good = with_good_checksums(rom.bytes);
  TempDir dir;
  write_file(dir / "rom.v64", zvtest::swapped(rom.bytes, 2));
  // Without -o the fixed image replaces the input, and without --to it keeps the input's v64
  // order.
  RunResult run = zvrom(dir.path(), {"crc", "--fix", "rom.v64"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(read_file(dir / "rom.v64") == zvtest::swapped(good, 2));
  // The image is still the single entry of the folder, so the replacement has left no temporary
  // file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  // The second run finds nothing to fix and must say so instead of writing the file again.
  run = zvrom(dir.path(), {"crc", "--fix", "rom.v64"});
  EXPECT_EQ(run.status, 0);
  EXPECT_THAT(run.out, HasSubstr("Both words are good: rom.v64 is left as it is\n"));

  // The words are good by now, yet an output was asked for, and in another order: it has to be
  // written all the same.
  run = zvrom(dir.path(), {"crc", "--fix", "rom.v64", "--to", "n64", "-o", "rom.n64"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(read_file(dir / "rom.n64") == zvtest::swapped(good, 4));
}

TEST(ZvromCrc, NeverFixesAnUnknownChipAndNotesAShortImage) {
  zvtest::RomImage rom = zvtest::make_rom(0x12345678, 22);
  // Ends long before the region and before 0x101000. `crc` needs no region, so such an image is
  // still checked.
  rom.bytes.resize(0x80000);
  TempDir dir;
  write_file(dir / "rom.z64", rom.bytes);
  RunResult run = zvrom(dir.path(), {"crc", "rom.z64"});
  // When nothing can be computed, the words cannot be called good, so the status is that of a bad
  // image.
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.out, HasSubstr("Boot chip: unknown (boot code CRC-32 0x12345678)\n"));
  EXPECT_THAT(run.out, HasSubstr("Note: the image ends at 0x80000, before 0x101000: the checksums count it as "
                                 "zero-filled up to there\n"));
  run = zvrom(dir.path(), {"crc", "rom.z64", "--fix", "-o", "fixed.z64"});
  EXPECT_EQ(run.status, 1);
  // Without a chip there is no telling which words would be right, so the run refuses and names
  // the option that supplies one.
  EXPECT_EQ(run.err, "zvrom: rom.z64: the boot chip is unknown, so the checksums cannot be computed (--chip names it); nothing "
                     "was written\n");
  EXPECT_FALSE(fs::exists(dir / "fixed.z64"));
  EXPECT_TRUE(read_file(dir / "rom.z64") == rom.bytes);

  // A known chip on the short image: fixed with the zero-filled sums.
  zvsample::forge_boot_code(rom.bytes, zvsample::kBootCrc6105, *std::make_unique<std::mt19937>(1));
  // The boot code is now that of a known chip, and the same command that was refused above goes
  // through, this time in place.
  write_file(dir / "rom.z64", rom.bytes);
  run = zvrom(dir.path(), {"crc", "rom.z64", "--fix"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(read_file(dir / "rom.z64") == with_good_checksums(rom.bytes));
}

// ---------------------------------------------------------------------------
// swap

TEST(ZvromSwap, ConvertsBetweenEveryPairOfOrders) {
  std::mt19937 rng(30);
  Bytes native = zvsample::blank_image(0x5A, 0x4000);
  // The junk starts after the 64-byte header, whose first bytes tell the order of an image. The
  // length 0x4000 is a multiple of 4, so the image can be held in each of the orders.
  zvsample::fill_junk(native, 0x40, native.size(), rng);
  // `unit` is the number of bytes that swapped() reverses as a group; 1 leaves the image as it is.
  const struct {
    const char* name;
    std::size_t unit;
  } orders[] = {{"z64", 1}, {"v64", 2}, {"n64", 4}};
  // All nine pairs, those of an order with itself included, where the file is copied and the
  // report says so.
  for (const auto& from : orders) {
    for (const auto& to : orders) {
      SCOPED_TRACE(std::string(from.name) + " to " + to.name);
      TempDir dir;
      const std::string in = std::string("in.") + from.name;
      write_file(dir / in, zvtest::swapped(native, from.unit));
      // The output is called out.bin each time, so its order can come from --to alone and not from
      // the name.
      const RunResult run = zvrom(dir.path(), {"swap", in, "--to", to.name, "-o", "out.bin"});
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_TRUE(read_file(dir / "out.bin") == zvtest::swapped(native, to.unit));
      EXPECT_EQ(run.out, in + " (" + from.name + ") -> out.bin (" + to.name + "), 0x4000 bytes" +
                             (from.unit == to.unit ? ", already in that order: copied unchanged" : "") + "\n");
    }
  }
  TempDir dir;
  write_file(dir / "in.v64", zvtest::swapped(native, 2));
  EXPECT_EQ(zvrom(dir.path(), {"swap", "in.v64", "-o", "out.z64"}).status, 0);
  EXPECT_TRUE(read_file(dir / "out.z64") == native);  // z64 by default
}

// Every command that writes an image in another order refuses a length that
// order cannot hold; crc --fix and insert wrote the odd end unswapped.
TEST(ZvromSwap, RefusesALengthTheOrderCannotHold) {
  // 0x1002 is a multiple of 2 but not of 4: the image can be in v64 order and not in n64. One byte
  // more, below, makes 0x1003, which v64 cannot hold either.
  Bytes native = zvsample::blank_image(0x58, 0x1002);
  TempDir dir;
  write_file(dir / "odd.z64", native);
  native.push_back(0);
  write_file(dir / "odd.v64", zvtest::swapped(native, 2));
  const std::string not_n64 = "zvrom: odd.z64 is 0x1002 bytes long, not a multiple of 4: it cannot be in n64 order\n";
  // The packed file that the `insert` rows name does not exist. The message about the length shows
  // that the image's order is checked before that file is read.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"swap", "odd.z64", "--to", "n64", "-o", "out"}, not_n64},
      {{"swap", "odd.v64", "-o", "out"},
       "zvrom: odd.v64 is 0x1003 bytes long, not a multiple of 2: it cannot be in v64 order\n"},
      {{"crc", "odd.z64", "--fix", "--to", "n64", "-o", "out"}, not_n64},
      {{"crc", "odd.v64", "--fix", "-o", "out"},
       "zvrom: odd.v64 is 0x1003 bytes long, not a multiple of 2: it cannot be in v64 order\n"},
      {{"insert", "odd.z64", "2e2540 ZV.bin", "--to", "n64", "-o", "out"}, not_n64},
      {{"insert", "odd.v64", "2e2540 ZV.bin", "--to", "z64", "-o", "out"},
       "zvrom: odd.v64 is 0x1003 bytes long, not a multiple of 2: it cannot be in v64 order\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const RunResult run = zvrom(dir.path(), c.args);
    EXPECT_EQ(run.status, 5);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
    EXPECT_FALSE(fs::exists(dir / "out"));
  }
  // The other side of the limit: 0x1002 bytes divide into half-words, so v64 is allowed.
  EXPECT_EQ(zvrom(dir.path(), {"swap", "odd.z64", "--to", "v64", "-o", "out.v64"}).status, 0);
}

// ---------------------------------------------------------------------------
// unpack, pack

TEST(ZvromPack, WritesZvpacksBytesForEveryThreadCount) {
  TempDir dir;
  std::vector<Bytes> data;
  // Three shapes of name: one ending, two endings and none. What follows the first dot is dropped
  // before " compress.bin" is added, so "code.dat.bin" gives "code compress.bin".
  const char* names[] = {"text.bin", "code.dat.bin", "zeros"};
  const zvtest::Kind kinds[] = {zvtest::Kind::kText, zvtest::Kind::kBinary, zvtest::Kind::kZeros};
  for (int i = 0; i < 3; ++i) {
    // Each input has a kind and a length of its own (20000, 25000 and 30000 bytes), so an output
    // written under the wrong name could not pass.
    data.push_back(zvtest::sample(kinds[i], 20000 + 5000 * static_cast<std::size_t>(i), 40));
    write_file(dir / names[i], data.back());
  }
  const char* outputs[] = {"text compress.bin", "code compress.bin", "zeros compress.bin"};
  // One thread, fewer threads than files, and more threads than files. The bytes must not depend
  // on the number, and each pass writes over the files of the one before.
  for (const char* jobs : {"1", "2", "7"}) {
    SCOPED_TRACE(jobs);
    const RunResult run = zvrom(dir.path(), {"pack", "-j", jobs, names[0], names[1], names[2], "-d", "out"});
    ASSERT_EQ(run.status, 0) << run.err;
    for (int i = 0; i < 3; ++i) {
      const Bytes packed = read_file(dir / "out" / outputs[i]);
      EXPECT_TRUE(packed == zv::pack_bytes(data[static_cast<std::size_t>(i)])) << outputs[i];
      EXPECT_THAT(run.out, HasSubstr(std::string(names[i]) + " -> " + printed("out", outputs[i]) + ": " +
                                     "0x" + hex_of(packed.size()) + " bytes packed from 0x" +
                                     hex_of(data[static_cast<std::size_t>(i)].size()) + "\n"));
    }
  }
  // With -o the name is taken as given and no ending is added.
  const RunResult one = zvrom(dir.path(), {"pack", names[0], "-o", "one.pk"});
  EXPECT_EQ(one.status, 0);
  EXPECT_TRUE(read_file(dir / "one.pk") == zv::pack_bytes(data[0]));

  // The file of zeros is left out here, as the comparison below asks for a packing that is
  // strictly smaller.
  const RunResult smallest = zvrom(dir.path(), {"pack", "--smallest", names[0], names[1], "-d", "small"});
  ASSERT_EQ(smallest.status, 0) << smallest.err;
  for (int i = 0; i < 2; ++i) {
    const Bytes packed = read_file(dir / "small" / outputs[i]);
    EXPECT_TRUE(packed == zv::pack_smallest(data[static_cast<std::size_t>(i)])) << outputs[i];
    EXPECT_LT(packed.size(), zv::pack_bytes(data[static_cast<std::size_t>(i)]).size()) << outputs[i];
    // A small packing is worth nothing if it does not expand to the data, and the tests' own
    // decoder says so independently of the core.
    EXPECT_TRUE(zvtest::literal_decode(packed).output == data[static_cast<std::size_t>(i)]) << outputs[i];
  }
  EXPECT_THAT(smallest.out, HasSubstr(" (smallest)\n"));
}

// A file is packed as it is read and its header completed at the end; a pipe
// gives no size beforehand.
TEST(ZvromPack, PacksFromAPipe) {
  if (zvtest::under_windows()) GTEST_SKIP() << "no /dev/stdin under Wine";
  TempDir dir;
  // Larger than the 64 KiB that a pipe holds by default on Linux, so the program has to read while
  // the data is still being written.
  const Bytes data = zvtest::sample(zvtest::Kind::kText, 300000, 41);
  const std::string piped(data.begin(), data.end());

  // The empty string stands for a run without the option. It is not passed on, since an empty
  // argument would be taken for something else.
  for (const char* smallest : {"", "--smallest"}) {
    SCOPED_TRACE(smallest);
    std::vector<std::string> args = {"pack", "/dev/stdin", "-o", "piped.pk", "-j", "3"};
    if (*smallest != '\0') args.push_back(smallest);
    const RunResult run = zvtest::run_program("zvrom", {.args = args, .cwd = dir.path(), .input = piped});
    ASSERT_EQ(run.status, 0) << run.err;
    const Bytes packed = read_file(dir / "piped.pk");
    // The bytes are those of packing the whole data in memory, so the way of reading must not show
    // in the result.
    EXPECT_TRUE(packed == (*smallest != '\0' ? zv::pack_smallest(data) : zv::pack_bytes(data)));
    EXPECT_THAT(run.out, HasSubstr(" bytes packed from 0x" + hex_of(data.size())));
  }
}

TEST(ZvromPack, AnInputThatFailsToReadLeavesNoOutput) {
  if (zvtest::under_windows()) GTEST_SKIP() << "a folder opens as a file only on POSIX";
  TempDir dir;
  // On POSIX a folder can be opened for reading and fails at the first read, so the failure comes
  // after the open has succeeded.
  fs::create_directory(dir / "folder");
  // An older output under the same name: it has to survive, so it may not be emptied or replaced
  // before the packing has succeeded.
  write_file(dir / "old.pk", {1, 2, 3});
  const RunResult run = zvrom(dir.path(), {"pack", "folder", "-o", "old.pk"});
  EXPECT_EQ(run.status, 3);
  EXPECT_THAT(run.err, StartsWith("zvrom: could not read folder: "));
  EXPECT_TRUE(read_file(dir / "old.pk") == (Bytes{1, 2, 3}));
  // The folder and old.pk; a half-written temporary file would be a third entry.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(ZvromUnpack, WritesZvunpacksBytesAndRefusesADamagedFile) {
  TempDir dir;
  const Bytes data = zvtest::sample(zvtest::Kind::kText, 9000, 41);
  const Bytes packed = zv::pack_bytes(data);
  write_file(dir / "a.bin", packed);
  // Half of a good packed file: its header is whole and promises more than there is.
  write_file(dir / "cut.bin", slice(packed, 0, packed.size() / 2));
  // Packing no data still gives a packed file, and it must expand to an empty file, not to none.
  write_file(dir / "b.x.bin", zv::pack_bytes({}));
  // The damaged file stands between two good ones, to show that the run goes on after it and that
  // the status 5 still tells of it at the end.
  RunResult run = zvrom(dir.path(), {"unpack", "-d", "out", "a.bin", "cut.bin", "b.x.bin"});
  EXPECT_EQ(run.status, 5);
  EXPECT_TRUE(read_file(dir / "out" / "a expanded.bin") == data);
  EXPECT_TRUE(read_file(dir / "out" / "b expanded.bin").empty());
  EXPECT_FALSE(fs::exists(dir / "out" / "cut expanded.bin"));
  EXPECT_EQ(run.err, "zvrom: cut.bin is damaged: it ends before the end its header gives; " +
                         printed("out", "cut expanded.bin") + " is not written\n");
  // One report line for each file written, two in all. The damaged one shows on standard error
  // alone.
  EXPECT_EQ(lines_of(run.out).size(), 2u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 2);

  run = zvrom(dir.path(), {"unpack", "a.bin", "-o", "plain.bin"});
  EXPECT_EQ(run.status, 0);
  // 9000 bytes are 0x2328.
  EXPECT_EQ(run.out, "a.bin -> plain.bin: 0x2328 bytes expanded\n");
  EXPECT_TRUE(read_file(dir / "plain.bin") == zvtest::literal_decode(packed).output);
}

// A file its header does not describe writes nothing: cut short, a
// packed_size larger than the file, an expanded_size beyond what its stream
// can give (4 GiB from 12 bytes, before).
TEST(ZvromUnpack, RefusesAFileItsHeaderDoesNotDescribe) {
  // Headers written by hand as packed_size, tail_size and expanded_size, with the token stream
  // after them. In the last row packed_size is 0x10, which leaves 4 bytes of stream after the
  // 12-byte header; those give at most 0xB1 bytes, and the header asks for 0xB2, one too many.
  const struct {
    const char* what;
    Bytes packed;
    std::string reason;
  } cases[] = {
      {"cut short", zvtest::hex("00 00 00 20 . 00 00 00 20 . 00 00 00 20 . 01 41 EE F6"),
       "it ends before the end its header gives"},
      {"packed_size beyond the file", zvtest::hex("00 00 00 20 . 00 00 00 08 . 00 00 00 0A . 01 41 EE F6"),
       "its packed_size says 0x20 bytes, the file holds 0x10"},
      {"4 GiB from no stream", zvtest::hex("00 00 00 0C . 00 00 00 04 . FF FF FF FF"),
       "its token stream of 0x0 bytes expands to at most 0x90 bytes; its header says 0xFFFFFFFF"},
      {"one byte more than 4 bytes of stream give", zvtest::hex("00 00 00 10 . 00 00 00 08 . 00 00 00 B2 . 01 41 EE F6"),
       "its token stream of 0x4 bytes expands to at most 0xB1 bytes; its header says 0xB2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir / "p.bin", c.packed);
    // The limit of 1 MiB on written files keeps a run that believed the 0xFFFFFFFF of the third
    // row from filling the disk.
    const RunResult run = zvtest::run_program(
        "zvrom", {.args = {"unpack", "p.bin", "-o", "out.bin"}, .cwd = dir.path(), .file_size_limit = 1 << 20});
    EXPECT_EQ(run.status, 5);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "zvrom: p.bin is damaged: " + c.reason + "; out.bin is not written\n");
    EXPECT_FALSE(fs::exists(dir / "out.bin"));
    EXPECT_EQ(read_file(dir / "p.bin"), c.packed);
    // p.bin alone is left, so no partial output stays under a temporary name either.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  }
}

// ---------------------------------------------------------------------------
// insert

constexpr std::uint64_t kRegionStart = zvtest::kZorvanStart;

// Keyed by header offset because that stays when the file before changes size, while the search
// start, and with it the name, may move.
struct Extracted {
  std::map<std::uint64_t, Bytes> raw;       // by header offset
  std::map<std::uint64_t, Bytes> expanded;  // by header offset
};

// zvextract's outputs for `image` (written into a folder of its own), keyed by
// the header offsets that `zvrom list` gives.
Extracted extract_all(const fs::path& dir, const std::string& folder, const Bytes& image) {
  // `folder` must be new for each call within a test, so that no output of an earlier extraction
  // is taken for one of this image.
  fs::create_directory(dir / folder);
  write_file(dir / folder / "rom.z64", image);
  const RunResult run = zvextract(dir / folder, "rom.z64");
  EXPECT_EQ(run.status, 0) << run.err;
  Extracted out;
  // The list supplies the link between names and headers, which zvextract's names do not give.
  // This leans on `list` agreeing with zvextract, which the ZvromList tests check.
  for (const Row& row : list_rows(dir / folder, "rom.z64")) {
    out.raw[row.header] = read_file(dir / folder / "binaries" / row.raw_name);
    out.expanded[row.header] = read_file(dir / folder / "decompressed" / row.expanded_name);
  }
  return out;
}

// Everything but `changed` came back as it was.
void expect_others_unchanged(const Extracted& before, const Extracted& after, const std::set<std::uint64_t>& changed) {
  ASSERT_EQ(before.raw.size(), after.raw.size());
  for (const auto& [header, raw] : before.raw) {
    // A file in `changed` may differ in content but must still be found at its old header: an
    // insertion never moves files.
    ASSERT_TRUE(after.raw.count(header)) << std::hex << header;
    if (changed.count(header)) continue;
    EXPECT_TRUE(after.raw.at(header) == raw) << std::hex << header;
    EXPECT_TRUE(after.expanded.at(header) == before.expanded.at(header)) << std::hex << header;
  }
}

class ZvromInsert : public testing::Test {
 protected:
  // Runs before each test of the fixture, so each has a fresh folder with its own rom.z64 and the
  // extraction `before` to compare with.
  void SetUp() override {
    rom = zvtest::make_rom(zvsample::kBootCrc6102, 50);
    image = with_good_checksums(rom.bytes);
    write_file(dir / "rom.z64", image);
    before = extract_all(dir.path(), "before", image);
  }
  // The name zvextract gives the expanded copy of the i-th file of the walk, by which `insert`
  // finds its place.
  std::string expanded_name(std::size_t i) const { return hex_of(rom.placed[i].search_start, "%llx") + " ZV expanded.bin"; }

  zvtest::RomImage rom;
  // `rom.bytes` with good checksums, as it stands in rom.z64. `rom` itself keeps the bytes from
  // before that.
  Bytes image;
  TempDir dir;
  Extracted before;
};

TEST_F(ZvromInsert, PutsAnEditedExpandedFileBackAndNothingElseChanges) {
  Bytes edited = before.expanded.at(rom.placed[1].header);
  // The file must be longer than 101 bytes, as the access is not checked.
  edited[100] = 'H', edited[101] = 'i';
  fs::create_directory(dir / "work");
  write_file(dir / "work" / expanded_name(1), edited);
  const RunResult run = zvrom(dir.path(), {"insert", "rom.z64", "work/" + expanded_name(1), "-o", "new.z64"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Bytes packed = zv::pack_bytes(edited);
  const auto lines = lines_of(run.out);
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], "rom.z64 -> new.z64");
  // The cells are the header, the file as given, the old size, the new size, the room and the way
  // it was packed. The room is the old size and the 64 zeros after the second head file; "exact"
  // marks the packing that pack_bytes gives.
  EXPECT_EQ(columns(lines[3]),
            (std::vector<std::string>{hex_of(rom.placed[1].header), "work/" + expanded_name(1),
                                      hex_of(rom.placed[1].packed_size), hex_of(packed.size()),
                                      hex_of(rom.placed[1].packed_size + 64), "exact"}));
  EXPECT_THAT(run.out, HasSubstr("Checksums: boot chip 6102 (also 7101), "));

  const Bytes out = read_file(dir / "new.z64");
  const Extracted after = extract_all(dir.path(), "after", out);
  EXPECT_TRUE(after.expanded.at(rom.placed[1].header) == edited);
  // The raw copy has to be the new packing and nothing more, so zvextract must find its end from
  // the new packed_size.
  EXPECT_TRUE(after.raw.at(rom.placed[1].header) == packed);
  expect_others_unchanged(before, after, {rom.placed[1].header});
  // `crc` ends with 0 only when both words are right, which makes this a check of the stored
  // checksums.
  EXPECT_EQ(zvrom(dir.path(), {"crc", "new.z64"}).status, 0);
}

TEST_F(ZvromInsert, GrowsAFileIntoTheZerosAfterIt) {
  Bytes longer = rom.head[1].data;
  // Random bytes hardly shrink: 40 of them add about 45 bytes to the packing, more than nothing
  // and less than the gap of 64.
  const Bytes tail = zvtest::sample(zvtest::Kind::kRandom, 40, 51);
  longer.insert(longer.end(), tail.begin(), tail.end());
  const Bytes packed = zv::pack_bytes(longer);
  // The two guards make sure that the new file does need the gap and does fit in it.
  ASSERT_GT(packed.size(), rom.head[1].packed.size());
  ASSERT_LE(packed.size(), rom.head[1].packed.size() + 64);
  write_file(dir / "longer.bin", longer);
  const std::string at = hex_of(rom.placed[1].search_start, "%llx");
  // The image comes after the FILE here, and --expanded after both, to show that --at takes the
  // next plain argument as its file wherever the options stand.
  const RunResult run = zvrom(dir.path(), {"insert", "--at", at, "longer.bin", "--expanded", "rom.z64", "-o", "new.z64"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Extracted after = extract_all(dir.path(), "after", read_file(dir / "new.z64"));
  EXPECT_TRUE(after.raw.at(rom.placed[1].header) == packed);
  EXPECT_TRUE(after.expanded.at(rom.placed[1].header) == longer);
  expect_others_unchanged(before, after, {rom.placed[1].header});
}

TEST(ZvromInsertSmallest, FitsAFileThatOnlyTheSmallestPackingFits) {
  // The head files as the smallest packer packs them, the first with one
  // zero word after it: its room is its smallest packing and 4 bytes, less
  // than zvpack's packing of the same data edited in one byte.
  const zvtest::RomImage rom = zvtest::make_rom(zvsample::kBootCrc6102, 53, {4, 64, 8, 0},
                                                [](const Bytes& data) { return zv::pack_smallest(data); });
  // One flipped bit in the middle keeps the length, so the sizes of the two packings stay near
  // those of the original data.
  Bytes edited = rom.head[0].data;
  edited[edited.size() / 2] ^= 0x01;
  const std::size_t room = rom.head[0].packed.size() + 4;
  // The test means something only if the usual packing is too large and the smallest one fits.
  // These guards fail first should either packer change.
  ASSERT_GT(zv::pack_bytes(edited).size(), room);
  ASSERT_LE(zv::pack_smallest(edited).size(), room);
  const Bytes image = with_good_checksums(rom.bytes);
  TempDir dir;
  write_file(dir / "rom.z64", image);
  const Extracted before = extract_all(dir.path(), "before", image);
  write_file(dir / "2e2540 ZV expanded.bin", edited);
  // No option asks for the smallest packing: `insert` has to turn to it by itself when the usual
  // one does not fit, and report it in the last column.
  const RunResult run = zvrom(dir.path(), {"insert", "rom.z64", "2e2540 ZV expanded.bin", "-o", "new.z64"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(columns(lines_of(run.out).at(3)).at(5), "smallest");
  const Extracted after = extract_all(dir.path(), "after", read_file(dir / "new.z64"));
  EXPECT_TRUE(after.raw.at(kRegionStart) == zv::pack_smallest(edited));
  EXPECT_TRUE(after.expanded.at(kRegionStart) == edited);
  expect_others_unchanged(before, after, {kRegionStart});
}

TEST_F(ZvromInsert, RefusesAFileThatDoesNotFitAndWritesNothing) {
  // 20000 random bytes stay far above the first file's room under either packing.
  const Bytes big = zvtest::sample(zvtest::Kind::kRandom, 20000, 52);
  write_file(dir / (expanded_name(0)), big);
  // An output from an earlier run, which a refused insertion must leave untouched.
  write_file(dir / "new.z64", {1, 2, 3});
  const RunResult run = zvrom(dir.path(), {"insert", "rom.z64", expanded_name(0), "-o", "new.z64"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_THAT(run.err, StartsWith("zvrom: " + expanded_name(0) + " does not fit at 0x2E2540: packed it takes 0x"));
  // The first head file has no zeros after it, so its room is just its packed size.
  EXPECT_THAT(run.err, HasSubstr("its room is 0x" + hex_of(rom.placed[0].packed_size) + " bytes, 0x"));
  EXPECT_THAT(run.err, HasSubstr(" bytes too many; nothing was written\n"));
  EXPECT_EQ(read_file(dir / "new.z64"), (Bytes{1, 2, 3}));
}

TEST_F(ZvromInsert, KeepsThePackedSizeOfAFileThatEndsAtASkipStretch) {
  const std::size_t i = rom.at_stretch;
  // 300 equal bytes pack to very little, so a large part of the old file's place is left over.
  const Bytes edit(300, 'e');
  write_file(dir / expanded_name(i), edit);
  const RunResult run = zvrom(dir.path(), {"insert", "rom.z64", expanded_name(i), "-o", "new.z64"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The walk jumps over the stretch because a file ends exactly at 0x3199F4. With a smaller
  // packed_size this file would end earlier, and the walk would search on into the stretch; so the
  // old size is kept.
  EXPECT_THAT(run.out, HasSubstr("ends at the skip stretch at 0x3199F4: packed_size kept at 0x" +
                                 hex_of(rom.placed[i].packed_size)));
  const Extracted after = extract_all(dir.path(), "after", read_file(dir / "new.z64"));
  const Bytes& raw = after.raw.at(rom.placed[i].header);
  EXPECT_EQ(raw.size(), rom.placed[i].packed_size);
  const Bytes packed = zv::pack_bytes(edit);
  // The first four bytes are packed_size, the one field that may differ from the plain packing.
  // Everything after it has to be the same.
  EXPECT_TRUE(slice(raw, 4, packed.size() - 4) == slice(packed, 4, packed.size() - 4));
  // Between the end of the new stream and the end that packed_size gives there must be zeros and
  // nothing of the old file.
  EXPECT_TRUE(std::all_of(raw.begin() + static_cast<std::ptrdiff_t>(packed.size()), raw.end(), [](auto b) { return b == 0; }));
  EXPECT_TRUE(after.expanded.at(rom.placed[i].header) == edit);
  // The files beyond the stretch come back as well, which shows that the jump still happens.
  expect_others_unchanged(before, after, {rom.placed[i].header});
}

TEST_F(ZvromInsert, TakesPackedFilesByNameOrOffsetAndKeepsTheByteOrder) {
  // A packed file as zvpack writes it, under zvpack's name, and one by --at.
  Bytes edited = before.expanded.at(rom.placed[3].header);
  edited[7] ^= 0x20;
  const std::string edited_name = hex_of(rom.placed[3].search_start, "%llx") + " ZV expanded.bin";
  write_file(dir / edited_name, edited);
  // `pack` cuts the name at its dot and adds its own ending, which gives "... ZV expanded
  // compress.bin". `insert` has to read that name as one of a packed file, for the same place.
  ASSERT_EQ(zvrom(dir.path(), {"pack", edited_name, "-d", "packed"}).status, 0);
  const std::string packed_name = "packed/" + hex_of(rom.placed[3].search_start, "%llx") + " ZV expanded compress.bin";
  // A complete packed file whose name tells nothing about its place, so it needs --at, and
  // --packed to say what it holds.
  const Bytes other = zv::pack_bytes(Bytes(50, 'q'));
  write_file(dir / "q.pk", other);
  write_file(dir / "rom.v64", zvtest::swapped(image, 2));
  // Two ways of naming a place in one run. There is no --to, so the output has to be in v64 order
  // like the input, which the swap below undoes before the comparison.
  const RunResult run =
      zvrom(dir.path(), {"insert", "rom.v64", packed_name, "--at", hex_of(rom.placed[0].header), "q.pk", "--packed",
                         "-j", "2", "-o", "new.v64"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("  as given"));
  const Bytes out = zvtest::swapped(read_file(dir / "new.v64"), 2);
  const Extracted after = extract_all(dir.path(), "after", out);
  EXPECT_TRUE(after.expanded.at(rom.placed[3].header) == edited);
  EXPECT_TRUE(after.raw.at(rom.placed[0].header) == other);
  expect_others_unchanged(before, after, {rom.placed[0].header, rom.placed[3].header});

  EXPECT_EQ(zvrom(dir.path(), {"insert", "rom.v64", "--at", "2e2540", "--packed", "q.pk", "--to", "z64", "-o", "new.z64"}).status, 0);
  // 0x80 is the first byte of an image in z64 order, so --to has won over the input's order.
  EXPECT_EQ(read_file(dir / "new.z64")[0], 0x80);
}

TEST_F(ZvromInsert, FixesChecksumsThatWereWrong) {
  Bytes bad = image;
  // The last byte of CRC2, the word at 0x14 to 0x17.
  bad[0x17] ^= 0xFF;
  write_file(dir / "bad.z64", bad);
  // The file's own content, unchanged, so that the checksum words are all that can differ between
  // input and output.
  write_file(dir / expanded_name(0), before.expanded.at(rom.placed[0].header));
  const RunResult run = zvrom(dir.path(), {"insert", "bad.z64", expanded_name(0), "-o", "new.z64"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr(", fixed\n"));
  // Equal to the good image, so the wrong word was put right although no packed file changed.
  EXPECT_TRUE(read_file(dir / "new.z64") == image);
}

TEST_F(ZvromInsert, RefusesFilesThatNameNoPackedFileOrAreNoPackedFile) {
  // Bait for the cases below: an offset before the region, a name of the other game, a file
  // shorter than a header, an offset that is no search start, a length that is not a multiple of
  // 4, and a header that promises 4 GiB.
  write_file(dir / "7 ZV.bin", {1});
  write_file(dir / "2e2540 ZVV2.bin", {1});
  write_file(dir / "2e2540 ZV.bin", {0, 0, 0, 16, 0, 0, 0, 8});
  write_file(dir / "2e2544 ZV expanded.bin", {1});
  write_file(dir / "odd.bin", zvtest::hex("00 00 00 0D . 00 00 00 05 . 00 00 00 01 . 01"));
  write_file(dir / "promise.bin", zvtest::hex("00 00 00 0C . 00 00 00 04 . FF FF FF FF"));
  // Status 2 is for a place that cannot be told from the arguments, 5 for a file whose content is
  // no whole packed file. In the last row the second name does not count, as its --at sends it to
  // 0x2E2540, where the first one goes too.
  const struct {
    std::vector<std::string> files;
    int status;
    std::string message;
  } cases[] = {
      {{"7 ZV.bin"}, 2,
       "zvrom: insert: 7 ZV.bin: no packed file of rom.z64 has its search start at 0x7, nor its header after the file "
       "before it (see zvrom list rom.z64)"},
      {{"2e2540 ZVV2.bin"}, 2, "zvrom: insert: 2e2540 ZVV2.bin is named for the other game: rom.z64 is Zorvan"},
      {{"--at", "2e2544", "--packed", "2e2540 ZV.bin"}, 2, "zvrom: insert: no packed file of rom.z64 has its search start or header at 0x2E2544"},
      {{"2e2540 ZV.bin"}, 5, "zvrom: 2e2540 ZV.bin is not a packed file: it is shorter than the 12-byte header\n"},
      {{"--at", "2E2540", "--packed", "odd.bin"}, 5,
       "zvrom: odd.bin is not a whole packed file: its length 0xD is not a multiple of 4, as every packed file's is\n"},
      // Expanded, the original's way, this took 4 GiB of memory.
      {{"--at", "2E2540", "--packed", "promise.bin"}, 5,
       "zvrom: promise.bin is damaged: its token stream of 0x0 bytes expands to at most 0x90 bytes; its header says "
       "0xFFFFFFFF\n"},
      {{"2e2540 ZV expanded.bin", "--at", "2E2540", "--expanded", "2e2544 ZV expanded.bin"}, 2,
       "zvrom: insert: 2e2540 ZV expanded.bin and 2e2544 ZV expanded.bin both go to the packed file at 0x2E2540"},
  };
  // Present for the last case, which needs a file that really exists under the proper name.
  write_file(dir / "2e2540 ZV expanded.bin", {1});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Each case gives just the files and their options; the command, the image and the output are
    // the same for all.
    std::vector<std::string> args{"insert", "rom.z64"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    args.insert(args.end(), {"-o", "new.z64"});
    const RunResult run = zvrom(dir.path(), args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_THAT(run.err, StartsWith(c.message));
    EXPECT_FALSE(fs::exists(dir / "new.z64"));
  }
}

// ---------------------------------------------------------------------------
// diff

TEST(ZvromDiff, NamesTheFilesAndRangesThatDiffer) {
  const zvtest::RomImage rom = zvtest::make_rom(0, 60);
  Bytes b = rom.bytes;
  // One byte inside the fifth packed file and two neighbouring bytes in the header, which have to
  // come out as a single range of length 2.
  b[rom.placed[4].header + 50] ^= 1;
  b[0x20] ^= 1;
  b[0x21] ^= 1;
  TempDir dir;
  write_file(dir / "a.z64", rom.bytes);
  // The second image is in n64 order, so the comparison must be of the native bytes, or nearly all
  // of them would differ.
  write_file(dir / "b.n64", zvtest::swapped(b, 4));
  RunResult run = zvrom(dir.path(), {"diff", "a.z64", "a.z64"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "a.z64 and a.z64: the same bytes (Zorvan)\n");

  run = zvrom(dir.path(), {"diff", "a.z64", "b.n64"});
  // As with the usual diff tools, 0 means equal and 1 different; trouble has a status of its own.
  EXPECT_EQ(run.status, 1);
  const std::string size = hex_of(rom.placed[4].packed_size);
  const std::string name = hex_of(rom.placed[4].search_start, "%llx") + " ZV.bin";
  const auto lines = lines_of(run.out);
  ASSERT_EQ(lines.size(), 9u) << run.out;
  EXPECT_EQ(lines[0], "a.z64 (A) and b.n64 (B), Zorvan");
  EXPECT_EQ(lines[2], "1 packed file differs:");
  EXPECT_THAT(lines[4], StartsWith(hex_of(rom.placed[4].header) + "  " + size));
  EXPECT_THAT(lines[4], HasSubstr(name + "  " + name + "  bytes differ"));
  EXPECT_EQ(lines[6], "1 range outside the packed files differs:");
  // Start, end and length in hexadecimal. The end is the first byte after the range, so 0x20 and
  // 0x21 give 20, 22 and 2.
  EXPECT_EQ(lines[8], "20     22   2");

  run = zvrom(dir.path(), {"diff", "a.z64", "b.n64", "--csv"});
  // The CSV keeps one row shape for both kinds: a range leaves the two search starts empty, and
  // its length stands in both length columns.
  EXPECT_EQ(run.out, "kind,offset,length_a,length_b,search_start_a,search_start_b\nfile," +
                         std::to_string(rom.placed[4].header) + "," + std::to_string(rom.placed[4].packed_size) + "," +
                         std::to_string(rom.placed[4].packed_size) + "," + std::to_string(rom.placed[4].search_start) +
                         "," + std::to_string(rom.placed[4].search_start) + "\nrange,32,2,2,,\n");
  run = zvrom(dir.path(), {"diff", "--json", "a.z64", "b.n64"});
  EXPECT_THAT(run.out, HasSubstr("\"outside\": [\n    {\"start\": 32, \"length\": 2}\n  ]\n}\n"));

  // A proper image of the second game: it is refused for the comparison with a.z64 and not for
  // being unusable by itself.
  Bytes v2 = zvsample::blank_image(0x5A, 0x2000);
  write_file(dir / "v2.z64", v2);
  run = zvrom(dir.path(), {"diff", "a.z64", "v2.z64"});
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(run.err, "zvrom: v2.z64 is not an image of Zorvan as a.z64 is; diff compares two images of one game\n");
}

// ---------------------------------------------------------------------------
// patch, apply

TEST(ZvromPatch, RoundTripsEveryKindOfChangeWithASmallPatch) {
  const Bytes base = zvtest::sample(zvtest::Kind::kBinary, 300000, 70);
  // Each case changes a fresh copy of `base`, so the cases do not add up.
  auto with = [&](auto change) {
    Bytes b = base;
    change(b);
    return b;
  };
  // The limits show that the patch copies instead of storing. The rotation exchanges neighbouring
  // blocks of 50000 and 40000 bytes, and 400 bytes suffice only if they are found at their old
  // places; 5000 new equal bytes fit only as a run.
  const struct {
    const char* label;
    Bytes modified;
    std::size_t largest_patch;
  } cases[] = {
      {"start", with([](Bytes& b) { std::fill(b.begin(), b.begin() + 100, 0x11); }), 400},
      {"end", with([](Bytes& b) { std::fill(b.end() - 100, b.end(), 0x22); }), 400},
      {"moved block", with([](Bytes& b) { std::rotate(b.begin() + 1000, b.begin() + 51000, b.begin() + 91000); }), 400},
      {"grown", with([](Bytes& b) { b.insert(b.end(), 5000, 0x33); }), 400},
      {"shrunk", with([](Bytes& b) { b.resize(b.size() - 7000); }), 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    write_file(dir / "original.bin", base);
    write_file(dir / "modified.bin", c.modified);
    RunResult run = zvrom(dir.path(), {"patch", "original.bin", "modified.bin", "-o", "change.bps"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::size_t size = read_file(dir / "change.bps").size();
    EXPECT_LE(size, c.largest_patch);
    // Both sizes are given with the names, so the message has to keep original and modified apart.
    EXPECT_EQ(run.out, "change.bps: 0x" + hex_of(size) + " bytes, makes modified.bin (0x" + hex_of(c.modified.size()) +
                           " bytes) from original.bin (0x" + hex_of(base.size()) + " bytes)\n");
    run = zvrom(dir.path(), {"apply", "original.bin", "change.bps", "-o", "made.bin"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(read_file(dir / "made.bin") == c.modified);
    EXPECT_EQ(run.out, "made.bin: 0x" + hex_of(c.modified.size()) + " bytes, made from original.bin with change.bps\n");
  }
}

// Files are mapped where they can be and read otherwise: an original given
// through a named pipe makes the same patch and is patched alike.
TEST(ZvromPatch, TakesItsOriginalFromAPipeAsFromAFile) {
  if (zvtest::under_windows()) GTEST_SKIP() << "no named pipes under Wine";
  const Bytes base = zvtest::sample(zvtest::Kind::kBinary, 200000, 71);
  Bytes modified = base;
  // 40 single bytes, at 1000, 6000 and so on up to 196000, so the patch alternates between copies
  // and changes along the whole file.
  for (std::size_t at = 1000; at < modified.size(); at += 5000) modified[at] ^= 0x40;
  TempDir dir;
  write_file(dir / "original.bin", base);
  write_file(dir / "modified.bin", modified);
  // The patch made from a regular file is the measure for the one made through the pipe.
  ASSERT_EQ(zvrom(dir.path(), {"patch", "original.bin", "modified.bin", "-o", "file.bps"}).status, 0);
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  // Runs one command while a thread feeds `base` into a named pipe. The thread is needed because
  // opening the pipe for writing waits for the program to open it for reading. The pipe is removed
  // at the end, so that the next call can make it again.
  const auto through_pipe = [&](const std::vector<std::string>& args) {
    EXPECT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    std::thread writer([&] {
      std::ofstream pipe(dir / "pipe", std::ios::binary);
      pipe.write(reinterpret_cast<const char*>(base.data()), static_cast<std::streamsize>(base.size()));
    });
    const RunResult run = zvrom(dir.path(), args);
    // Should the program not have read it all, let the writer finish.
    const int unblock = open((dir / "pipe").c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    if (unblock >= 0) close(unblock);
    fs::remove(dir / "pipe");
    return run;
  };
  RunResult run = through_pipe({"patch", "pipe", "modified.bin", "-o", "pipe.bps"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Equal to the byte: the way the original is read must not show in the patch.
  EXPECT_TRUE(read_file(dir / "pipe.bps") == read_file(dir / "file.bps"));
  run = through_pipe({"apply", "pipe", "file.bps", "-o", "made.bin"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(read_file(dir / "made.bin") == modified);
  std::signal(SIGPIPE, previous);
}

TEST(ZvromPatch, APatchOfImagesDifferingInOnePackedFileIsAboutThatFilesSize) {
  const zvtest::RomImage rom = zvtest::make_rom(0, 71);
  Bytes b = rom.bytes;
  const zvsample::Placed& file = rom.placed[40];
  std::mt19937 rng(71);
  // The 12 header bytes are kept, so the file still has its size and its place in the walk; the
  // rest becomes junk that cannot be copied from the original.
  zvsample::fill_junk(b, file.header + 12, file.header + file.packed_size, rng);
  TempDir dir;
  write_file(dir / "a.z64", rom.bytes);
  write_file(dir / "b.z64", b);
  ASSERT_EQ(zvrom(dir.path(), {"patch", "a.z64", "b.z64", "-o", "ab.bps"}).status, 0);
  // The patch may store the new content once, and 200 bytes around it.
  EXPECT_LE(read_file(dir / "ab.bps").size(), file.packed_size + 200);
  ASSERT_EQ(zvrom(dir.path(), {"apply", "a.z64", "ab.bps", "-o", "made.z64"}).status, 0);
  EXPECT_TRUE(read_file(dir / "made.z64") == b);
}

TEST(ZvromPatch, RefusesAPatchForAnotherFileOrADamagedOne) {
  const Bytes base = zvtest::sample(zvtest::Kind::kText, 50000, 72);
  Bytes modified = base;
  // The modified and the foreign file each differ from the original in one byte and have its
  // length, so a wrong file can be told by its checksum alone.
  modified[2000] ^= 0xFF;
  Bytes other = base;
  other[3000] ^= 0xFF;
  TempDir dir;
  write_file(dir / "original.bin", base);
  write_file(dir / "modified.bin", modified);
  write_file(dir / "other.bin", other);
  ASSERT_EQ(zvrom(dir.path(), {"patch", "original.bin", "modified.bin", "-o", "p.bps"}).status, 0);
  Bytes damaged = read_file(dir / "p.bps");
  // A flipped bit in the middle, while the file keeps its length and its first bytes.
  damaged[damaged.size() / 2] ^= 0x40;
  write_file(dir / "damaged.bps", damaged);

  RunResult run = zvrom(dir.path(), {"apply", "other.bin", "p.bps", "-o", "made.bin"});
  EXPECT_EQ(run.status, 5);
  EXPECT_THAT(run.err, StartsWith("zvrom: p.bps cannot be applied to other.bin: this patch is not for this file"));
  // The refusal says that nothing was written, and the check after it holds the program to that.
  EXPECT_THAT(run.err, HasSubstr("; nothing was written\n"));
  EXPECT_FALSE(fs::exists(dir / "made.bin"));
  run = zvrom(dir.path(), {"apply", "original.bin", "damaged.bps", "-o", "made.bin"});
  EXPECT_EQ(run.status, 5);
  // The reason after the colon is left open, since it depends on which byte the damage hits.
  EXPECT_THAT(run.err, StartsWith("zvrom: damaged.bps cannot be applied to original.bin: "));
  EXPECT_FALSE(fs::exists(dir / "made.bin"));
}

// A patch for `source` whose header declares `target_size`, with `actions`
// as given and the target's checksum `target_crc`; its own checksum right.
Bytes forged_patch(const Bytes& source, std::uint64_t target_size, const Bytes& actions, std::uint32_t target_crc) {
  // The layout of a BPS patch: the mark, the sizes of source and target, the length of the
  // metadata, here none, then the actions and three checksums.
  Bytes patch{'B', 'P', 'S', '1'};
  zv::write_patch_number(patch, source.size());
  zv::write_patch_number(patch, target_size);
  zv::write_patch_number(patch, 0);
  patch.insert(patch.end(), actions.begin(), actions.end());
  // The checksums are plain 32-bit words with the low byte first, unlike the sizes before them,
  // which are numbers of variable length.
  const auto put_le32 = [&patch](std::uint32_t word) {
    for (int i = 0; i < 4; ++i) patch.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
  };
  put_le32(zv::crc32(source));
  put_le32(target_crc);
  // This one covers the patch up to here, the other two checksums included, so it has to be put
  // last. The argument is computed before the word is appended.
  put_le32(zv::crc32(patch));
  return patch;
}

// AddressSanitizer reserves a huge range of addresses at the start, so a program built with it
// cannot run under the memory limit used below. GCC tells of it by a macro and Clang by
// __has_feature, which stands in an #if of its own because other compilers could not read that
// line.
bool under_address_sanitizer() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return false;
}

// A patch of a few bytes may declare a target of any size: the target is
// refused beyond --max-size (256 MiB unless it says more), takes memory only
// as its actions build it, and memory that runs out has a status of its own.
TEST(ZvromPatch, BuildsNoMoreThanItsLimitAndOnlyWhatItsActionsMake) {
  const Bytes source = zvtest::bytes_of("source");
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  Bytes one_literal;
  // An action is the number (length - 1) * 4 + kind. A length of 1 and kind 1, bytes taken from
  // the patch itself, make 1; the byte follows.
  zv::write_patch_number(one_literal, 1);  // one byte from the patch
  one_literal.push_back('A');
  Bytes a_gigabyte = one_literal;
  // Kind 3 copies from the target built so far. The length is 2^30 - 1, stored less one as 2^30 -
  // 2, and with the first byte the target is exactly 1 GiB.
  zv::write_patch_number(a_gigabyte, ((kGiB - 2) << 2) | 3);  // the rest copied from the byte before
  // An offset of 0: the copy starts at the target's first byte and reads what it has just written,
  // so a single 'A' fills the whole gigabyte.
  zv::write_patch_number(a_gigabyte, 0);
  // The second and third rows have the same declared size and the same memory but different
  // actions. That one ends as damaged and the other for want of memory shows that space is taken
  // for bytes made, not for bytes declared. The third also sets --max-size to the target's exact
  // size, which is still allowed. Each case fails before the target's checksum matters, so 0 will
  // do.
  const struct {
    const char* what;
    Bytes patch;
    std::vector<std::string> options;
    std::uint64_t memory_limit;
    int status;
    std::string message;
  } cases[] = {
      {"1 GiB declared", forged_patch(source, kGiB, one_literal, 0), {}, 0, 5,
       "the patch would make a file of 1073741824 bytes, more than the limit of 268435456 (--max-size allows more)"},
      {"1 GiB declared and allowed, one byte made", forged_patch(source, kGiB, one_literal, 0), {"--max-size", "2G"},
       std::uint64_t{512} << 20, 5, "the patch is damaged: its actions make 1 of the target's 1073741824 bytes"},
      {"1 GiB made in 512 MiB of memory", forged_patch(source, kGiB, a_gigabyte, 0), {"--max-size", "0x40000000"},
       std::uint64_t{512} << 20, 8, "not enough memory to build its target"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Skips the two rows that limit memory where the limit cannot be set or would stop the program
    // itself. The first row runs everywhere.
    if (c.memory_limit > 0 && (under_address_sanitizer() || zvtest::under_windows())) continue;
    TempDir dir;
    write_file(dir / "source.bin", source);
    write_file(dir / "p.bps", c.patch);
    std::vector<std::string> args{"apply", "source.bin", "p.bps", "-o", "made.bin"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run =
        zvtest::run_program("zvrom", {.args = args, .cwd = dir.path(), .memory_limit = c.memory_limit});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "zvrom: p.bps cannot be applied to source.bin: " + c.message + "; nothing was written\n");
    EXPECT_FALSE(fs::exists(dir / "made.bin"));
    EXPECT_EQ(read_file(dir / "p.bps"), c.patch);
  }
  TempDir dir;
  // The files do not exist, so the message shows that the option's value is checked before
  // anything is opened.
  const RunResult run = zvrom(dir.path(), {"apply", "a", "b", "-o", "c", "--max-size", "lots"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "zvrom: apply: --max-size takes a number of bytes, such as 268435456, 0x10000000 or 256M, not "
                     "lots (see zvrom apply --help)\n");
}

TEST(ZvromPatch, SaysWhichByteOrderAPatchIsFor) {
  const zvtest::RomImage rom = zvtest::make_rom(0, 73);
  Bytes b = rom.bytes;
  b[rom.placed[2].header + 20] ^= 1;
  TempDir dir;
  write_file(dir / "a.z64", rom.bytes);
  write_file(dir / "b.z64", b);
  // The same image with its half-words swapped: the right file for this patch, but in an order
  // that gives it another checksum.
  write_file(dir / "a.v64", zvtest::swapped(rom.bytes, 2));
  ASSERT_EQ(zvrom(dir.path(), {"patch", "a.z64", "b.z64", "-o", "ab.bps"}).status, 0);
  const RunResult run = zvrom(dir.path(), {"apply", "a.v64", "ab.bps", "-o", "made.z64"});
  EXPECT_EQ(run.status, 5);
  // A plain refusal would send the user looking for another image. The hint has to name the order
  // that fits and the command that makes it.
  EXPECT_THAT(run.err, HasSubstr(" (it is for a.v64 in z64 order: convert it first with zvrom swap --to z64); nothing "
                                 "was written\n"));
}

// ---------------------------------------------------------------------------
// outputs that cannot be written

TEST(ZvromOutputs, AFullDiskIsReportedForEveryCommandThatWrites) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  zvtest::RomImage rom = zvtest::make_rom(zvsample::kBootCrc6102, 80);
  TempDir dir;
  write_file(dir / "rom.z64", rom.bytes);
  const Bytes data = zvtest::sample(zvtest::Kind::kText, 300000, 80);
  write_file(dir / "data.bin", data);
  write_file(dir / "data.pk", zv::pack_bytes(data));
  // The first file as it is expanded, so that `insert` has no reason to refuse and gets as far as
  // writing.
  write_file(dir / "2e2540 ZV expanded.bin", zvtest::literal_decode(rom.head[0].packed).output);
  // /dev/full takes an open and then fails each write as a full disk does. Through the link the
  // output has a plain name inside the test's folder.
  fs::create_symlink("/dev/full", dir / "full");
  const std::vector<std::string> commands[] = {
      {"crc", "rom.z64", "--fix", "-o", "full"}, {"swap", "rom.z64", "--to", "v64", "-o", "full"},
      {"unpack", "data.pk", "-o", "full"},       {"pack", "data.bin", "-o", "full"},
      {"insert", "rom.z64", "2e2540 ZV expanded.bin", "-o", "full"},
      {"patch", "rom.z64", "data.bin", "-o", "full"}, {"apply", "rom.z64", "missing-later.bps", "-o", "full"},
  };
  // A patch that works, made while there is room, so that `apply` also fails at writing and not
  // earlier.
  ASSERT_EQ(zvrom(dir.path(), {"patch", "data.bin", "rom.z64", "-o", "missing-later.bps"}).status, 0);
  fs::rename(dir / "missing-later.bps", dir / "p.bps");
  for (std::vector<std::string> args : commands) {
    // The row for `apply` in the table names no file that exists; the working command is put in
    // its place here. The loop variable is a copy for this reason.
    if (args[0] == "apply") args = {"apply", "data.bin", "p.bps", "-o", "full"};
    SCOPED_TRACE(args[0]);
    const RunResult run = zvrom(dir.path(), args);
    EXPECT_EQ(run.status, 7);
    EXPECT_THAT(run.err, StartsWith("zvrom: could not write full: "));
    // No line may claim success. "bytes, ma" is the part that the reports of `patch` and `apply`
    // share, in "bytes, makes" and "bytes, made".
    EXPECT_THAT(run.out, Not(AnyOf(HasSubstr(" -> "), HasSubstr("Fixed"), HasSubstr("bytes, ma"))));
    // The link must still be one: a program that writes a temporary file and renames it over the
    // output would have replaced it.
    EXPECT_TRUE(fs::is_symlink(dir / "full"));
  }
  EXPECT_TRUE(read_file(dir / "rom.z64") == rom.bytes);
}

TEST(ZvromOutputs, RefusesToWriteOverAnInput) {
  const zvtest::RomImage rom = zvtest::make_rom(zvsample::kBootCrc6102, 81);
  TempDir dir;
  write_file(dir / "rom.z64", rom.bytes);
  // The folder has to exist, as the system looks up "sub" on the way through "sub/../rom.z64".
  fs::create_directory(dir / "sub");
  // The input is named in other spellings, so comparing the texts of the paths is not enough. The
  // last row also gives two identical files, and the refusal to write over an input has to come
  // before that of an empty patch.
  const std::vector<std::string> commands[] = {
      {"swap", "rom.z64", "-o", "./rom.z64"},
      {"crc", "rom.z64", "--fix", "-o", "sub/../rom.z64"},
      {"patch", "rom.z64", "rom.z64", "-o", "rom.z64"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0]);
    const RunResult run = zvrom(dir.path(), args);
    EXPECT_EQ(run.status, 7);
    EXPECT_THAT(run.err, HasSubstr("it is an input of this run, which is left as it is\n"));
    // The image is compared as well as the message, since a refusal that came after the file was
    // opened for writing would be too late.
    EXPECT_TRUE(read_file(dir / "rom.z64") == rom.bytes);
  }
}

TEST(ZvromOutputs, AFullStandardOutputIsAFailure) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  const zvtest::RomImage rom = zvtest::make_rom(0, 82);
  TempDir dir;
  write_file(dir / "rom.z64", rom.bytes);
  // The report may sit in a buffer until the program ends, so a failed write can show as late as
  // the last flush. The status has to be 7 even then, or a script would take a cut list for a
  // whole one.
  const RunResult run = zvtest::run_program("zvrom", {.args = {"list", "rom.z64"}, .cwd = dir.path(), .stdout_path = "/dev/full"});
  EXPECT_EQ(run.status, 7);
  EXPECT_EQ(run.err, "zvrom: could not write standard output\n");
}

}  // namespace
