// zvpack against what users feed it. The packed file it writes is checked
// against the library's packing of the same bytes.
#include <filesystem>
#include <string>
#include <vector>

#include "fault_fixture.hpp"
#include "packed_file.hpp"

namespace {

namespace fs = std::filesystem;
using zvtest::Bytes;

// Runs zvpack as a child process on unreadable inputs, on outputs that cannot be opened or
// written, on very long paths and on unusual names. Each test lays out files in the fixture's
// folder, which is also the child's working folder, then checks the exit status, the error output
// and the files left behind. Packed files from successful runs are compared with zv::pack_bytes of
// the same data, and the inputs are read again to show that they did not change.
const Bytes kData = zvtest::bytes_of("abcXabcYabc and abcXabcYabc");
const std::string kAskInput = "\nCompress what file? ";
const std::string kAskOutput = "\nWhere did you want it again? ";
// Both prompts end without a newline, so this message begins with one.
const std::string kEndAtPrompt = "\nzvpack: standard input ended while waiting for a file name\n";

// Searching backwards from position 0 allows a match only at the very start, so the rest of a long
// text is not scanned. An empty `head` matches.
bool starts_with(const std::string& text, const std::string& head) {
  return text.rfind(head, 0) == 0;
}

class PackFaults : public zvtest::FaultTest {};

TEST_F(PackFaults, InputsThatCannotBeReadBringThePromptUntilInputEnds) {
  zvtest::write_file(dir / "data.bin", kData);
  for (const std::string& name : make_unreadable_inputs("data.bin", ".bin", kData)) {
    // One of the names has 5004 characters, so the trace keeps only the first 40.
    SCOPED_TRACE(name.substr(0, 40));
    // The name is the argument and standard input is empty, so the first prompt is also the last.
    // The child runs unprivileged because a user such as root could read secret.bin whatever its
    // mode.
    const auto r = run("zvpack", {name}, "", /*unprivileged=*/true);
    EXPECT_EQ(r.status, zvtest::kNoMoreInput);
    EXPECT_EQ(r.out, kAskInput);
    EXPECT_EQ(r.err, kEndAtPrompt);
  }
  // Names derived from the first three inputs; a file here would mean that an output was created
  // although no input could be read.
  for (const char* output :
       {"folder compress.bin", "vanished compress.bin", "secret compress.bin"}) {
    EXPECT_FALSE(fs::exists(dir / output)) << output;
  }
  EXPECT_TRUE(fs::is_empty(dir / "folder.bin"));
  EXPECT_EQ(zvtest::read_file(dir / "data.bin"), kData);
  EXPECT_EQ(zvtest::read_file(dir / "secret.bin"), kData);
}

TEST_F(PackFaults, AnOutputFolderWithoutWritePermissionBringsTheOutputPrompt) {
  const auto folder = read_only_folder_with("data.bin", kData);
  const std::string too_long(5000, 'y');
  struct Case {
    std::string typed;
    int status;
    // Only the beginning of standard output is compared, which leaves open what a successful run
    // prints after `Compressing.`
    std::string out_head;
    std::string err;
  };
  // The derived output `locked/data compress.bin` cannot be created, so each run starts with one
  // output prompt. A typed name that fails as well brings the prompt again, and the end of input
  // then stops the run: two prompts for `locked/again.bin`, one when nothing is typed. A name in
  // the working folder succeeds, since the fixture opened that folder to all.
  const std::vector<Case> cases = {
      {"", zvtest::kNoMoreInput, kAskOutput, kEndAtPrompt},
      {too_long + "\n", zvtest::kNoMoreInput, kAskOutput + kAskOutput, kEndAtPrompt},
      {"locked/again.bin\n", zvtest::kNoMoreInput, kAskOutput + kAskOutput, kEndAtPrompt},
      {"elsewhere.bin\n", 0, kAskOutput + "\nCompressing.", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.substr(0, 40));
    const auto r = run("zvpack", {"locked/data.bin"}, c.typed, /*unprivileged=*/true);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(starts_with(r.out, c.out_head)) << r.out;
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(zvtest::read_file(dir / "elsewhere.bin"), zv::pack_bytes(kData));
  EXPECT_EQ(zvtest::read_file(folder / "data.bin"), kData);
  EXPECT_FALSE(fs::exists(folder / "data compress.bin"));
}

TEST_F(PackFaults, AFullDiskIsReportedForTheDerivedAndTheTypedOutput) {
  zvtest::write_file(dir / "data.bin", kData);
  zvtest::write_file(dir / "other.bin", kData);
  // /dev/full can be opened but fails each write with ENOSPC. Linked under the derived name, it
  // moves the failure from opening to writing, so no output prompt appears.
  fs::create_symlink("/dev/full", dir / "data compress.bin");
  fs::create_symlink("/dev/full", dir / "typed.bin");
  struct Case {
    std::vector<std::string> args;
    std::string typed;
    std::string output;
  };
  // The second case gives an output in a folder that does not exist, so the typed name takes its
  // place, and the message must name typed.bin.
  const std::vector<Case> cases = {
      {{"data.bin"}, "", "data compress.bin"},
      {{"other.bin", "no/such/folder.bin"}, "typed.bin\n", "typed.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const auto r = run("zvpack", c.args, c.typed);
    EXPECT_EQ(r.status, zvtest::kWriteFailed);
    EXPECT_EQ(r.err, "zvpack: could not write " + c.output + ": No space left on device\n");
    EXPECT_EQ(r.out.find("Roswell"), std::string::npos);
  }
  EXPECT_EQ(zvtest::read_file(dir / "data.bin"), kData);
  EXPECT_EQ(zvtest::read_file(dir / "other.bin"), kData);
}

TEST_F(PackFaults, PathsOfSeveralThousandCharactersWork) {
  const auto [folder, relative] = make_deep_folder();
  const std::string stem(200, 'z');
  zvtest::write_file(folder / (stem + ".bin"), kData);
  // The typed path has 15 * 201 + 204 = 3219 characters and the output's own name 213, within the
  // Linux limits of 4096 for a path and 255 for a name.
  const auto r = run("zvpack", {}, relative + stem + ".bin\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(zvtest::read_file(folder / (stem + " compress.bin")), zv::pack_bytes(kData));
  EXPECT_EQ(zvtest::read_file(folder / (stem + ".bin")), kData);
}

TEST_F(PackFaults, NamesWithSpacesDotsAndOtherScripts) {
  struct Case {
    std::string input;
    std::string output;
  };
  // The name is cut at the first dot after any leading dots: `data.v1.final.bin` keeps only
  // `data`, but `..hidden.bin` keeps `..hidden`. The bytes 0xFF and 0xFE never occur in UTF-8, so
  // the last case requires names to pass through as plain bytes.
  const std::vector<Case> cases = {
      {"my data file.bin", "my data file compress.bin"},
      {"data.v1.final.bin", "data compress.bin"},
      {"..hidden.bin", "..hidden compress.bin"},
      {"データ ß.bin", "データ ß compress.bin"},
      {"\xFF\xFE not utf-8.bin", "\xFF\xFE not utf-8 compress.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    zvtest::write_file(dir / c.input, kData);
    const auto r = run("zvpack", {c.input});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(zvtest::read_file(dir / c.output), zv::pack_bytes(kData));
    EXPECT_EQ(zvtest::read_file(dir / c.input), kData);
  }
}

}  // namespace
