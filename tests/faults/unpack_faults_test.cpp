// zvunpack against what users feed it: inputs that cannot be read, outputs that
// cannot be written, standard input that ends, and unusual names. Every case
// ends with a message, its status and the input untouched.
#include <filesystem>
#include <string>
#include <vector>

#include "fault_fixture.hpp"
#include "literal_decoder.hpp"

namespace {

namespace fs = std::filesystem;
using zvtest::Bytes;

// Runs zvunpack on one small packed file under many names and in folders with different
// permissions, giving names as arguments or through standard input. Each test prepares the
// fixture's folder, starts the child there and checks its status and messages. Where a run
// succeeds, the output must equal kExpanded, and the packed input must still equal kPacked. The
// packed bytes are fixed here instead of coming from the packer, so these tests do not depend on
// it.
const Bytes kPacked = zvtest::hex("00 00 00 10 . 00 00 00 08 . 00 00 00 0A . 01 41 EE F6");
// Ten bytes of 0x41; the parentheses matter, since braces would make a vector of the two bytes 10
// and 0x41. The stream in kPacked gives them as one literal 0x41 and a reference of length 9 that
// runs into its own output: 1 + 9 = 10.
const Bytes kExpanded(10, 0x41);
const std::string kEndAtPrompt = "\nzvunpack: standard input ended while waiting for a file name\n";

class UnpackFaults : public zvtest::FaultTest {};

TEST_F(UnpackFaults, InputsThatCannotBeReadBringThePromptUntilInputEnds) {
  zvtest::write_file(dir / "data.bin", kPacked);
  const auto unreadable = make_unreadable_inputs("data.bin", ".bin", kPacked);
  for (const auto& name : unreadable) {
    SCOPED_TRACE(name.substr(0, 40));
    // The argument is refused and standard input is empty, so exactly one prompt appears. Without
    // `unprivileged`, a user such as root could open secret.bin despite its mode.
    const auto r = run("zvunpack", {name}, "", /*unprivileged=*/true);
    EXPECT_EQ(r.status, zvtest::kNoMoreInput);
    EXPECT_EQ(r.out, "\nFile to open: ");
    EXPECT_EQ(r.err, kEndAtPrompt);
  }
  // Nothing was written anywhere, and the files are as they were.
  EXPECT_FALSE(fs::exists(dir / "folder expanded.bin"));
  EXPECT_FALSE(fs::exists(dir / "vanished expanded.bin"));
  EXPECT_FALSE(fs::exists(dir / "secret expanded.bin"));
  // The folder was itself given as an input, so nothing may have been written into it either.
  EXPECT_TRUE(fs::is_empty(dir / "folder.bin"));
  EXPECT_EQ(zvtest::read_file(dir / "data.bin"), kPacked);
  EXPECT_EQ(zvtest::read_file(dir / "secret.bin"), kPacked);
}

TEST_F(UnpackFaults, AnOutputFolderWithoutWritePermissionBringsTheOutputPrompt) {
  const auto folder = read_only_folder_with("data.bin", kPacked);
  const std::string prompt = "\ncouldn't open locked/data expanded.bin\nName output file: ";
  const std::string too_long(5000, 'y');
  struct Case {
    std::string typed;
    int status;
    std::string out;
    std::string err;
  };
  // Each run first fails on the derived name in the locked folder and prints `prompt`. A typed
  // name that fails adds a second message with that name, then the input ends. The last case shows
  // that success prints nothing more after the prompt.
  const std::vector<Case> cases = {
      {"", zvtest::kNoMoreInput, prompt, kEndAtPrompt},
      {"locked/again.bin\n", zvtest::kNoMoreInput,
       prompt + "\ncouldn't open locked/again.bin\nName output file: ", kEndAtPrompt},
      {too_long + "\n", zvtest::kNoMoreInput,
       prompt + "\ncouldn't open " + too_long + "\nName output file: ", kEndAtPrompt},
      {"elsewhere.bin\n", 0, prompt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const auto r = run("zvunpack", {"locked/data.bin"}, c.typed, /*unprivileged=*/true);
    EXPECT_EQ(r.status, c.status);
    // Standard output is compared as a whole, so an extra prompt or message fails the case.
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  // Only the elsewhere.bin case can create this file; the other runs end without an output.
  EXPECT_EQ(zvtest::read_file(dir / "elsewhere.bin"), kExpanded);
  EXPECT_EQ(zvtest::read_file(folder / "data.bin"), kPacked);
  EXPECT_FALSE(fs::exists(folder / "data expanded.bin"));
}

TEST_F(UnpackFaults, AFullDiskAfterAPromptedOutputIsReported) {
  zvtest::write_file(dir / "data.bin", kPacked);
  fs::create_directory(dir / "data expanded.bin");  // the derived output cannot be created
  fs::create_symlink("/dev/full", dir / "typed.bin");
  // No drop of privileges is needed here: a folder under the output's name stops even root from
  // opening it as a file, unlike mode bits. The typed name then opens through its link, and the
  // failure comes only at writing.
  const auto r = run("zvunpack", {"data.bin"}, "typed.bin\n");
  EXPECT_EQ(r.status, zvtest::kWriteFailed);
  EXPECT_EQ(r.err, "zvunpack: could not write typed.bin: No space left on device\n");
  EXPECT_EQ(zvtest::read_file(dir / "data.bin"), kPacked);
}

TEST_F(UnpackFaults, PathsOfSeveralThousandCharactersWork) {
  const auto [folder, relative] = make_deep_folder();
  const std::string stem(200, 'z');
  zvtest::write_file(folder / (stem + ".bin"), kPacked);
  // Fifteen parts of 200 characters with a slash each make 3015. The check stops the test if the
  // helper ever builds a shorter path, as the runs below would then prove little.
  ASSERT_GT(relative.size(), 3000u);

  // Named on the command line, then typed at the prompt.
  const auto by_argument = run("zvunpack", {relative + stem + ".bin"});
  EXPECT_EQ(by_argument.status, 0);
  EXPECT_EQ(by_argument.err, "");
  EXPECT_EQ(zvtest::read_file(folder / (stem + " expanded.bin")), kExpanded);
  // Without this, the output of the first run would satisfy the check after the second, even if
  // that run wrote nothing.
  fs::remove(folder / (stem + " expanded.bin"));
  const auto typed = run("zvunpack", {}, relative + stem + ".bin\n");
  EXPECT_EQ(typed.status, 0);
  EXPECT_EQ(typed.out, "\nFile to open: ");
  EXPECT_EQ(zvtest::read_file(folder / (stem + " expanded.bin")), kExpanded);
  EXPECT_EQ(zvtest::read_file(folder / (stem + ".bin")), kPacked);
}

TEST_F(UnpackFaults, NamesWithSpacesDotsAndOtherScripts) {
  struct Case {
    std::string input;
    std::string output;
  };
  // Only the part before the first dot after any leading dots is kept, and ` expanded.bin` is
  // added whatever the input's ending: `name.v1.final.bin` gives `name expanded.bin`, and a name
  // that ends in a bare dot gets `.bin` too. The last name is not valid UTF-8 and must pass
  // through unchanged.
  const std::vector<Case> cases = {
      {"my data file.bin", "my data file expanded.bin"},
      {"name.v1.final.bin", "name expanded.bin"},
      {"..hidden.bin", "..hidden expanded.bin"},
      {"ends with a dot.", "ends with a dot expanded.bin"},
      {"dätä ファイル.bin", "dätä ファイル expanded.bin"},
      {"\xFF\xFE not utf-8.bin", "\xFF\xFE not utf-8 expanded.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    zvtest::write_file(dir / c.input, kPacked);
    const auto r = run("zvunpack", {c.input});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(zvtest::read_file(dir / c.output), kExpanded);
    EXPECT_EQ(zvtest::read_file(dir / c.input), kPacked);
  }
}

}  // namespace
