// zvunpack as a user meets it: arguments, prompts, the files it writes.
#include <gtest/gtest.h>

#include <filesystem>

#include "bytes.hpp"
#include "literal_decoder.hpp"
#include "program.hpp"

namespace {

namespace fs = std::filesystem;
using zvtest::Bytes;
using zvtest::hex;

const Bytes kTenA = hex("00 00 00 10 . 00 00 00 08 . 00 00 00 0A . 01 41 EE F6");
const Bytes kTenAExpanded(10, 0x41);

class Unpack : public ::testing::Test {
 protected:
  zvtest::RunResult run(std::vector<std::string> args, std::optional<std::string> input = "") {
    return zvtest::run_program("zvunpack", {.args = std::move(args), .cwd = dir.path(), .input = input});
  }
  void expect_quiet_success(const zvtest::RunResult& r) {
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(r.timed_out);
  }
  zvtest::TempDir dir;
};

TEST_F(Unpack, ExpandsTheFileNamedOnTheCommandLineSilently) {
  zvtest::write_file(dir / "data.orig.bin", kTenA);
  const auto r = run({"data.orig.bin", "ignored", "extra"});
  expect_quiet_success(r);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(zvtest::read_file(dir / "data expanded.bin"), kTenAExpanded);
}

TEST_F(Unpack, PromptsUntilAnInputOpens) {
  zvtest::write_file(dir / "data.bin", kTenA);
  fs::create_directory(dir / "folder.bin");
  // A missing argument, an empty line, a folder and a CR LF line end.
  const auto r = run({"missing.bin"}, "\nfolder.bin\nnope\ndata.bin\r\n");
  expect_quiet_success(r);
  EXPECT_EQ(r.out, "\nFile to open: \nFile to open: \nFile to open: \nFile to open: ");
  EXPECT_EQ(zvtest::read_file(dir / "data expanded.bin"), kTenAExpanded);
}

TEST_F(Unpack, PromptsAtOnceWithoutAnArgument) {
  zvtest::write_file(dir / "data.bin", kTenA);
  const auto r = run({}, "data.bin\n");
  expect_quiet_success(r);
  EXPECT_EQ(r.out, "\nFile to open: ");
}

TEST_F(Unpack, AsksForAnotherOutputAndUsesItAsTyped) {
  zvtest::write_file(dir / "data.bin", kTenA);
  fs::create_directory(dir / "data expanded.bin");  // cannot be created as a file
  const auto r = run({"data.bin"}, "out.x.bin\n");
  expect_quiet_success(r);
  EXPECT_EQ(r.out, "\ncouldn't open data expanded.bin\nName output file: ");
  EXPECT_EQ(zvtest::read_file(dir / "out.x.bin"), kTenAExpanded);
}

TEST_F(Unpack, EmptiesAndRewritesAnExistingOutput) {
  zvtest::write_file(dir / "data.bin", kTenA);
  zvtest::write_file(dir / "data expanded.bin", Bytes(5000, 0x99));
  expect_quiet_success(run({"data.bin"}));
  EXPECT_EQ(zvtest::read_file(dir / "data expanded.bin"), kTenAExpanded);
}

TEST_F(Unpack, WritesBesideTheInputWhateverDotsItsFoldersHold) {
  // The original cut at the first dot of the whole path: every input of
  // first.last/ was written to "first expanded.bin" beside the folder.
  fs::create_directories(dir / "first.last" / "v1.2");
  zvtest::write_file(dir / "first.last" / "a.bin", kTenA);
  zvtest::write_file(dir / "first.last" / "v1.2" / "b", kTenA);
  for (const char* input : {"first.last/a.bin", "./first.last/v1.2/b"}) {
    SCOPED_TRACE(input);
    expect_quiet_success(run({input}));
  }
  EXPECT_EQ(zvtest::read_file(dir / "first.last" / "a expanded.bin"), kTenAExpanded);
  EXPECT_EQ(zvtest::read_file(dir / "first.last" / "v1.2" / "b expanded.bin"), kTenAExpanded);
  EXPECT_FALSE(fs::exists(dir / "first expanded.bin"));
  EXPECT_FALSE(fs::exists(dir / ". expanded.bin"));
}

TEST_F(Unpack, HandlesNamesOfAnyLength) {
  const std::string stem(240, 'n');
  zvtest::write_file(dir / (stem + ".bin"), kTenA);
  expect_quiet_success(run({stem + ".bin"}));
  EXPECT_EQ(zvtest::read_file(dir / (stem + " expanded.bin")), kTenAExpanded);
}

TEST_F(Unpack, NeverWritesOverItsInput) {
  zvtest::write_file(dir / "data.bin", kTenA);
  // The derived name leads back to the input through a link; then the input is
  // typed at the prompt itself; then standard input ends.
  fs::create_symlink("data.bin", dir / "data expanded.bin");
  const auto r = run({"data.bin"}, "data.bin\n");
  EXPECT_EQ(r.status, 6);
  EXPECT_EQ(r.out,
            "\ncouldn't open data expanded.bin\nName output file: "
            "\ncouldn't open data.bin\nName output file: ");
  EXPECT_EQ(r.err, "\nzvunpack: standard input ended while waiting for a file name\n");
  EXPECT_EQ(zvtest::read_file(dir / "data.bin"), kTenA);
}

TEST_F(Unpack, EndsWhenStandardInputEndsAtAPrompt) {
  for (const auto& input : {std::optional<std::string>(""), std::optional<std::string>()}) {
    const auto r = run({}, input);
    EXPECT_EQ(r.status, 6);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.out, "\nFile to open: ");
    EXPECT_EQ(r.err, "\nzvunpack: standard input ended while waiting for a file name\n");
  }
}

TEST_F(Unpack, ReportsAFailedWrite) {
  zvtest::write_file(dir / "data.bin", kTenA);
  fs::create_symlink("/dev/full", dir / "data expanded.bin");
  const auto r = run({"data.bin"});
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.err, "zvunpack: could not write data expanded.bin: No space left on device\n");
  EXPECT_EQ(zvtest::read_file(dir / "data.bin"), kTenA);
}

TEST_F(Unpack, ReportsATruncatedFileAndKeepsWhatWasDecoded) {
  // The header promises 600 bytes of stream; only the first group is there,
  // four literals and a reference, and the reads of the next item find the end.
  const Bytes packed = hex("00 00 02 64 . 00 00 02 5C . 00 00 00 40 . 0F 61 62 63 64 EE F7");
  zvtest::write_file(dir / "cut.bin", packed);
  const auto r = run({"cut.bin"});
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "zvunpack: cut.bin is damaged: it ends before the end its header gives; "
            "cut expanded.bin keeps the 14 bytes decoded before the end\n");
  const Bytes expanded = zvtest::read_file(dir / "cut expanded.bin");
  EXPECT_EQ(expanded, zvtest::literal_decode(packed).output);
  EXPECT_EQ(zvtest::to_hex(expanded), "61 62 63 64 61 62 63 64 61 62 63 64 61 62");
}

// Inputs that end before their stream does, packed files or not, and headers
// that promise more than their stream can give: the output holds what was
// decoded and nothing more, however much the header asks for. A complete
// stream within its bound still gets its 0xFF fill.
TEST_F(Unpack, DamagedAndForeignInputsWriteOnlyWhatWasDecoded) {
  struct Case {
    const char* what;
    Bytes input;
    std::uint64_t size;  // of the output
    int status;
    std::string err;
  };
  const auto truncated = [](std::uint64_t size) {
    return "zvunpack: input.txt is damaged: it ends before the end its header gives; "
           "input expanded.bin keeps the " + std::to_string(size) + " bytes decoded before the end\n";
  };
  // "rld " is the expanded_size (1,919,706,144) and "o Wo" the tail; the
  // stream "and notes 1.\n" decodes to 35 bytes before its last reference,
  // which has no second byte.
  const Case cases[] = {
      {"a small text file", zvtest::bytes_of("Hello World and notes 1.\n"), 35, 5, truncated(35)},
      {"an empty file", {}, 0, 5, truncated(0)},
      {"a header asking for 4 GiB, no stream", hex("00 00 00 10 . 00 00 00 08 . FF FF FF FF"), 0, 5, truncated(0)},
      {"a stream cut inside a reference, 4 GiB asked",
       hex("00 00 00 20 . 00 00 00 20 . FF FF FF FF . 01 41 EE F6 EE"), 10, 5, truncated(10)},
      {"a complete stream, 0xFF after its data",
       hex("00 00 00 18 . 00 00 00 0D . 00 00 00 0C . FF 41 42 43 44 45 46 47 48 . 48 48 48"), 12, 0, ""},
      {"an empty stream that promises 4 GiB", hex("00 00 00 0C . 00 00 00 04 . FF FF FF FF"), 0, 5,
       "zvunpack: input.txt is damaged: its token stream of 0 bytes expands to at most 144 bytes; its header "
       "says 4294967295; input expanded.bin keeps the 0 bytes its items give\n"},
      // Ten bytes 41 and six trailing references of 18 bytes: 118 bytes.
      {"four bytes of stream that promise 178", hex("00 00 00 10 . 00 00 00 08 . 00 00 00 B2 . 01 41 EE F6"), 118,
       5,
       "zvunpack: input.txt is damaged: its token stream of 4 bytes expands to at most 177 bytes; its header "
       "says 178; input expanded.bin keeps the 118 bytes its items give\n"},
      {"four bytes of stream and 177: 0xFF after the items",
       hex("00 00 00 10 . 00 00 00 08 . 00 00 00 B1 . 01 41 EE F6"), 177, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zvtest::write_file(dir / "input.txt", c.input);
    // 1 MiB at most: the original wrote 4 GiB for some of these.
    const auto r = zvtest::run_program("zvunpack", {.args = {"input.txt"}, .cwd = dir.path(), .file_size_limit = 1 << 20});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(zvtest::read_file(dir / "input.txt"), c.input);
    const Bytes expanded = zvtest::read_file(dir / "input expanded.bin");
    EXPECT_EQ(expanded.size(), c.size);
    EXPECT_EQ(expanded, zvtest::literal_decode(c.input).output);
  }
}

}  // namespace
