// zvpack as a user meets it: names, prompts, messages, the pause, and the
// failures that must neither destroy the input nor pass for success.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bytes.hpp"
#include "packed_file.hpp"
#include "program.hpp"
#include "sample_data.hpp"

namespace {

using zvtest::Bytes;
using zvtest::hex;
using zvtest::read_file;
using zvtest::run_program;
using zvtest::TempDir;
using zvtest::to_hex;
using zvtest::write_file;

// These texts are compared byte for byte, newlines included. A successful run without prompts
// prints kCompressing, the count line, kFarewell and kPause in that order, and any prompts come
// before kCompressing.
constexpr const char* kCompressing = "\nCompressing.\nThis will take a while due to some crappy code...\n";
constexpr const char* kFarewell = "\n\nRoswell that ends well.  Have a nice day ;*)\n";
constexpr const char* kPause = "Press any key to continue . . . \n";
constexpr const char* kAskInput = "\nCompress what file? ";
constexpr const char* kAskOutput = "\nWhere did you want it again? ";
// Expected on standard error, unlike the texts above, and together with exit status 6.
constexpr const char* kInputEnded = "\nzvpack: standard input ended while waiting for a file name\n";

// Runs zvpack in `dir` with `args`, `input` on standard input (nullopt: none at all).
zvtest::RunResult zvpack(const TempDir& dir, std::vector<std::string> args,
                         std::optional<std::string> input) {
  zvtest::RunOptions options;
  options.args = std::move(args);
  // The tests pass relative names, so the program has to run in the directory where they put their
  // files.
  options.cwd = dir.path();
  options.input = std::move(input);
  return run_program("zvpack", options);
}

// The number is the input's size as text in upper-case hexadecimal, without prefix or leading
// zeros: 18 bytes give "12", 11 bytes give "B". The caller does the conversion.
std::string count_line(const char* number) {
  return std::string("\n") + number + " of " + number + " bytes compressed";
}

TEST(Zvpack, PacksWholeFilesAndPrintsTheCount) {
  // The packed bytes are three big-endian words and the token stream, filled up to a multiple of
  // four with copies of the last byte. The words are the total size, the stream's size plus 4, and
  // the input's size. For the 11-byte input the stream takes 10 bytes: 4 + 10 gives 0E, and 12 +
  // 10 = 22 is filled up to 24, or 18 in hexadecimal, with two F0. Its flag byte 2F marks items 0
  // to 3 and 5 as literals, and both EE F0 are three-byte references to the data's first byte.
  const struct {
    Bytes data;
    const char* packed;
    const char* printed;
  } cases[] = {
      {{}, "00 00 00 0C 00 00 00 04 00 00 00 00", "0"},
      {hex("41"), "00 00 00 10 00 00 00 06 00 00 00 01 01 41 41 41", "1"},
      {hex("41 42 43"), "00 00 00 10 00 00 00 08 00 00 00 03 07 41 42 43", "3"},
      {Bytes(18, 0), "00 00 00 10 00 00 00 07 00 00 00 12 00 00 0F 0F", "12"},
      {hex("61 62 63 58 61 62 63 59 61 62 63"),
       "00 00 00 18 00 00 00 0E 00 00 00 0B 2F 61 62 63 58 EE F0 59 EE F0 F0 F0", "B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.printed);
    TempDir dir;
    write_file(dir / "data.bin", c.data);
    const auto run = zvpack(dir, {"data.bin"}, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kCompressing + count_line(c.printed) + kFarewell + kPause);
    EXPECT_EQ(run.err, "");
    // Both sides go through to_hex so that a mismatch is shown as readable hexadecimal.
    EXPECT_EQ(to_hex(read_file(dir / "data compress.bin")), to_hex(hex(c.packed)));
  }
}

TEST(Zvpack, WritesWhatTheLibraryPacksForLargeFiles) {
  TempDir dir;
  Bytes data = zvtest::sample(zvtest::Kind::kText, 150000, 1);
  const Bytes tail = zvtest::sample(zvtest::Kind::kBinary, 150000, 2);
  data.insert(data.end(), tail.begin(), tail.end());
  write_file(dir / "big.bin", data);
  const auto run = zvpack(dir, {"big.bin"}, "");
  EXPECT_EQ(run.status, 0) << run.err;
  // 493E0 is 300000, the length of both samples together.
  EXPECT_NE(run.out.find(count_line("493E0")), std::string::npos) << run.out;
  EXPECT_EQ(read_file(dir / "big compress.bin"), zv::pack_bytes(data));
}

// The name is cut at the first dot after the last slash, so "two.dots.bin" keeps only "two". The
// ending " compress.bin" is added even when the input has no extension.
TEST(Zvpack, NamesTheOutputAfterTheInput) {
  const struct {
    const char* input;
    const char* output;
  } cases[] = {
      {"data.bin", "data compress.bin"},
      // A dot in a folder's name no longer cuts there: the output stays in its folder.
      {"ver.2/text.bin", "ver.2/text compress.bin"},
      {"ver.2/text", "ver.2/text compress.bin"},
      {"./text.bin", "./text compress.bin"},
      {"plain", "plain compress.bin"},
      {"two.dots.bin", "two compress.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    TempDir dir;
    // For names without a folder the parent is the temporary directory itself; create_directories
    // accepts one that already exists.
    std::filesystem::create_directories((dir / c.input).parent_path());
    write_file(dir / c.input, hex("41"));
    const auto run = zvpack(dir, {c.input}, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(dir / c.output), hex("00 00 00 10 00 00 00 06 00 00 00 01 01 41 41 41"));
    // This is the name that cutting "ver.2/text" at the first dot of the whole path would give.
    EXPECT_FALSE(std::filesystem::exists(dir / "ver compress.bin"));
  }
}

// An output name given by the user gets no " compress.bin", and a third argument has no effect.
TEST(Zvpack, UsesTheSecondArgumentUnchanged) {
  TempDir dir;
  write_file(dir / "data.bin", hex("41 42 43"));
  const auto run = zvpack(dir, {"data.bin", "out.put.x", "ignored"}, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(read_file(dir / "out.put.x"), hex("00 00 00 10 00 00 00 08 00 00 00 03 07 41 42 43"));
  EXPECT_FALSE(std::filesystem::exists(dir / "data compress.bin"));
}

TEST(Zvpack, AsksForTheInputUntilOneOpens) {
  TempDir dir;
  std::filesystem::create_directory(dir / "folder");
  write_file(dir / "data.bin", hex("41"));
  const auto run = zvpack(dir, {"missing.bin"}, "\nfolder\ndata.bin\n");
  EXPECT_EQ(run.status, 0);
  // Three names fail before data.bin opens: the argument, the empty line and the folder, hence
  // three prompts. Calling rfind with position 0 tests only whether the output starts with this
  // text.
  EXPECT_EQ(run.out.rfind(std::string(kAskInput) + kAskInput + kAskInput + kCompressing, 0), 0u)
      << run.out;
  EXPECT_TRUE(std::filesystem::exists(dir / "data compress.bin"));
}

TEST(Zvpack, AsksAgainForAnOutputThatCannotBeCreatedAndUsesTheTypedName) {
  TempDir dir;
  write_file(dir / "data.bin", hex("41"));
  const auto run = zvpack(dir, {"data.bin", "no/such/folder.bin"}, "typed.name\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind(std::string(kAskOutput) + kCompressing, 0), 0u) << run.out;
  EXPECT_EQ(read_file(dir / "typed.name"), hex("00 00 00 10 00 00 00 06 00 00 00 01 01 41 41 41"));
}

// The argument "./data.bin" is spelled differently from the input but names the same file, so
// comparing the two names as text would not protect the input.
TEST(Zvpack, NeverWritesOverItsInput) {
  const Bytes data = hex("61 62 63 58 61 62 63 59 61 62 63");
  {
    SCOPED_TRACE("second argument, then the end of standard input");
    TempDir dir;
    write_file(dir / "data.bin", data);
    const auto run = zvpack(dir, {"data.bin", "./data.bin"}, "");
    EXPECT_EQ(run.status, 6);
    EXPECT_EQ(run.out, kAskOutput);
    EXPECT_EQ(run.err, kInputEnded);
    EXPECT_EQ(read_file(dir / "data.bin"), data);
  }
  {
    SCOPED_TRACE("typed at the prompt");
    TempDir dir;
    write_file(dir / "data.bin", data);
    const auto run = zvpack(dir, {"data.bin", "no/folder"}, "data.bin\nsafe.bin\n");
    EXPECT_EQ(run.status, 0);
    // The first prompt follows "no/folder", which cannot be created, and the second follows the
    // input's own name.
    EXPECT_EQ(run.out.rfind(std::string(kAskOutput) + kAskOutput + kCompressing, 0), 0u) << run.out;
    EXPECT_EQ(read_file(dir / "data.bin"), data);
    EXPECT_EQ(read_file(dir / "safe.bin"), zv::pack_bytes(data));
  }
}

TEST(Zvpack, ReportsAFailedWriteAndNoSuccess) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  // /dev/full can be opened, but writes to it fail for lack of space. Three bytes may sit in a
  // buffer until the last flush, so an error reported that late must count too; the larger size
  // gives writes a chance to fail earlier.
  for (std::size_t size : {3u, 200000u}) {
    SCOPED_TRACE(size);
    TempDir dir;
    write_file(dir / "data.bin", zvtest::sample(zvtest::Kind::kText, size, 3));
    const auto run = zvpack(dir, {"data.bin", "/dev/full"}, "");
    EXPECT_EQ(run.status, 7);
    EXPECT_EQ(run.err.rfind("zvpack: could not write /dev/full: ", 0), 0u) << run.err;
    EXPECT_EQ(run.out.find("Roswell"), std::string::npos);
    // The pause comes after a failure as well; only the farewell is left out.
    EXPECT_NE(run.out.find(kPause), std::string::npos);
  }
}

// expanded_size counts 32 bits: the original packed such an input as its
// length modulo 4 GiB and said "68 of 68 bytes compressed".
TEST(Zvpack, RefusesAnInputOf4GiBOrMore) {
  // The first size is the smallest that 32 bits cannot hold. The shift needs a 64-bit operand, as
  // shifting a 32-bit one by 32 is undefined.
  for (const std::uint64_t size : {std::uint64_t{1} << 32, (std::uint64_t{1} << 32) + 0x68}) {
    SCOPED_TRACE(size);
    TempDir dir;
    write_file(dir / "huge.bin", hex("41"));
    std::error_code error;
    std::filesystem::resize_file(dir / "huge.bin", size, error);  // sparse: no disk taken
    // GTEST_SKIP returns from the test body, so the remaining size is skipped as well.
    if (error) GTEST_SKIP() << "no sparse file of 4 GiB here: " << error.message();
    const auto run = zvtest::run_program("zvpack", {.args = {"huge.bin"}, .cwd = dir.path(), .file_size_limit = 1 << 20});
    EXPECT_EQ(run.status, 5);
    // The refusal comes before the "Compressing." message and without a prompt.
    EXPECT_EQ(run.out, kPause);
    EXPECT_EQ(run.err, "zvpack: huge.bin is " + std::to_string(size) +
                           " bytes long; a packed file holds at most 4294967295 (4 GiB - 1); nothing was written\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "huge compress.bin"));
    EXPECT_EQ(std::filesystem::file_size(dir / "huge.bin"), size);
  }
}

TEST(Zvpack, EndsWhenStandardInputEndsAtThePrompt) {
  TempDir dir;
  const auto run = zvpack(dir, {}, std::nullopt);
  EXPECT_EQ(run.status, 6);
  // Exactly one prompt and no pause: the program must not keep asking once input has ended.
  EXPECT_EQ(run.out, kAskInput);
  EXPECT_EQ(run.err, kInputEnded);
}

TEST(Zvpack, EndsWithThePauseWhateverFollowsOnStandardInput) {
  TempDir dir;
  write_file(dir / "data.bin", hex("41"));
  // The byte after the typed name answers the pause; the rest is never read.
  const auto run = zvpack(dir, {"missing"}, "data.bin\nxyz");
  EXPECT_EQ(run.status, 0);
  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.out.substr(run.out.size() - std::string(kFarewell).size() - std::string(kPause).size()),
            std::string(kFarewell) + kPause);
}

TEST(Zvpack, TakesNamesOfAnyLength) {
  TempDir dir;
  // Each component stays below the usual limit of 255 bytes for one name, while the whole paths
  // exceed 300. The first run takes the long name at the input prompt, the second at the output
  // prompt.
  const std::string folder = std::string(100, 'f') + "/" + std::string(100, 'g');
  std::filesystem::create_directories(dir / folder);
  const std::string input = folder + "/" + std::string(120, 'n') + ".bin";
  write_file(dir / input, hex("41 42 43"));
  const std::string typed = folder + "/" + std::string(150, 't');
  const auto run = zvpack(dir, {"missing"}, input + "\n");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(read_file(dir / (folder + "/" + std::string(120, 'n') + " compress.bin")),
            hex("00 00 00 10 00 00 00 08 00 00 00 03 07 41 42 43"));
  const auto second = zvpack(dir, {input, "no/folder"}, typed + "\n");
  EXPECT_EQ(second.status, 0) << second.out << second.err;
  EXPECT_TRUE(std::filesystem::exists(dir / typed));
}

}  // namespace
