// What the four classic programs share at their edges: --help and --version on
// the command line, and names pasted with quotes or trailing blanks at a prompt.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bytes.hpp"
#include "program.hpp"
#include "version.hpp"

using namespace std::string_literals;

namespace {

namespace fs = std::filesystem;
using zvtest::Bytes;
using zvtest::hex;
using zvtest::read_file;
using zvtest::TempDir;
using zvtest::write_file;

// The tests for help and version run over all four; those for names pick the programs one by one,
// since their prompts and outputs differ.
const char* const kPrograms[] = {"zvunpack", "zvextract", "zvpack", "zvtext"};

// Ten bytes "A": a literal and one reference at distance 1.
const Bytes kTenA = hex("00 00 00 10 . 00 00 00 08 . 00 00 00 0A . 01 41 EE F6");
// Three bytes "xyz", as literals.
const Bytes kXyz = hex("00 00 00 10 . 00 00 00 08 . 00 00 00 03 . 07 78 79 7A");

// Compared as a prefix of the output, since more text follows the menu's title.
const std::string kMenuStart = "\nZorvan Text Transposer\n";
// Expected from zvextract for an empty file: it shows that the file was opened and then turned
// down, unlike status 6 for a name that opens nothing.
const std::string kNotARom = "\nEither this isn't a ROM or it is a very odd format\n\tPress ENTER to quit.\n";

// Runs a program inside the test's own directory, so relative names and outputs stay there. The
// default input is empty: a program that prompts meets the end of input at once instead of waiting
// for a key.
zvtest::RunResult run(const std::string& program, const TempDir& dir, std::vector<std::string> args,
                      std::optional<std::string> input = "") {
  return zvtest::run_program(program, {.args = std::move(args), .cwd = dir.path(), .input = input});
}

// A program that took the word for a file name would prompt, fail or leave a file behind; the
// checks on status, both streams and the directory rule out each of these.
TEST(HelpAndVersion, AnswerOnStandardOutputWithoutPromptingOrWriting) {
  for (const char* program : kPrograms) {
    for (const char* ask : {"--help", "-h", "/?"}) {
      TempDir dir;
      // The second argument names a file that does not exist, so the answer must come without
      // trying to open it.
      const auto r = run(program, dir, {ask, "more.bin"});
      EXPECT_EQ(r.status, 0) << program << " " << ask;
      // Searching backwards from position 0 can only match at the start, so this asks whether the
      // output begins with the usage line.
      EXPECT_EQ(r.out.rfind("Usage: "s + program, 0), 0u) << program << " " << ask << ": " << r.out;
      EXPECT_NE(r.out.find("Exit status: 0"), std::string::npos) << program;
      EXPECT_EQ(r.err, "") << program;
      EXPECT_TRUE(fs::is_empty(dir.path())) << program;
    }
    TempDir dir;
    const auto r = run(program, dir, {"--version"});
    EXPECT_EQ(r.status, 0) << program;
    EXPECT_EQ(r.out, program + " (zvtools) "s + zv::kVersion + "\n");
    EXPECT_EQ(r.err, "") << program;
  }
}

// Only the exact words, as the first argument, ask: anything else is a name as it always was.
TEST(HelpAndVersion, OtherArgumentsStayFileNames) {
  // The first three are near misses of the real words, in case, dashes or an added value; the last
  // has the exact word, but as the second argument.
  const struct {
    std::vector<std::string> args;
  } cases[] = {{{"--HELP"}}, {{"-help"}}, {{"--version=1"}}, {{"missing.bin", "--help"}}};
  for (const auto& c : cases) {
    TempDir dir;
    for (const char* program : {"zvunpack", "zvextract"}) {
      const auto r = run(program, dir, c.args);
      // The name opens nothing, so the program prompts; the empty input then ends it with status
      // 6. A help request would have ended with 0 and no prompt.
      EXPECT_EQ(r.status, 6) << program << " " << c.args[0];
      EXPECT_EQ(r.out, "\nFile to open: ") << program;
    }
    const auto r = run("zvpack", dir, c.args);
    EXPECT_EQ(r.status, 6) << c.args[0];
    EXPECT_EQ(r.out, "\nCompress what file? ");
  }
}

// An existing file wins over the option's meaning. Each block puts such a file in a fresh
// directory and looks for a result that only opening it can give.
TEST(HelpAndVersion, AFileOfThatNameIsOpenedAsAFile) {
  {
    TempDir dir;
    write_file(dir / "--help", kTenA);
    const auto r = run("zvunpack", dir, {"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    // The name has no dot to be cut at, so the ending is added to the whole of it.
    EXPECT_EQ(read_file(dir / "--help expanded.bin"), Bytes(10, 0x41));
  }
  {
    TempDir dir;
    write_file(dir / "-h", hex("41 42 43"));
    const auto r = run("zvpack", dir, {"-h"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir / "-h compress.bin"), hex("00 00 00 10 00 00 00 08 00 00 00 03 07 41 42 43"));
  }
  {
    TempDir dir;
    // Empty on purpose: status 1 and the message about the ROM prove that the file was opened. The
    // line end typed answers the request to press ENTER.
    write_file(dir / "--version", {});
    const auto r = run("zvextract", dir, {"--version"}, "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, kNotARom);
  }
  {
    TempDir dir;
    write_file(dir / "--help", {});
    const auto r = run("zvtext", dir, {"--help"}, " ");
    EXPECT_EQ(r.status, 0);
    // The menu at the start of the output shows that the word was not answered as a request for
    // help.
    EXPECT_EQ(r.out.rfind(kMenuStart, 0), 0u) << r.out;
  }
}

// A name as a console pastes it after a drop: in quotes, or with a blank after it.
const char* const kPastedNames[] = {"\"my data.bin\"", "my data.bin ", "my data.bin \t ",
                                    "\"my data.bin\" "};

// Types each pasted form at the input prompt of all four programs. The file on disk has the plain
// name, so a result appears only if the quotes or blanks were dropped; the output's name is
// checked as well, since it is derived from the cleaned name.
TEST(PastedNames, OpenAtEveryInputPrompt) {
  // Copied into a string, because the array holds plain pointers, to which a line end could not be
  // added with +.
  for (const std::string typed : kPastedNames) {
    {
      TempDir dir;
      write_file(dir / "my data.bin", kTenA);
      const auto r = run("zvunpack", dir, {}, typed + "\n");
      EXPECT_EQ(r.status, 0) << typed;
      EXPECT_EQ(r.out, "\nFile to open: ");
      EXPECT_EQ(read_file(dir / "my data expanded.bin"), Bytes(10, 0x41)) << typed;
    }
    {
      TempDir dir;
      write_file(dir / "my data.bin", hex("41 42 43"));
      const auto r = run("zvpack", dir, {}, typed + "\n");
      EXPECT_EQ(r.status, 0) << typed;
      EXPECT_EQ(read_file(dir / "my data compress.bin"),
                hex("00 00 00 10 00 00 00 08 00 00 00 03 07 41 42 43"))
          << typed;
    }
    {
      TempDir dir;
      write_file(dir / "my data.bin", {});
      // The first line end completes the name, the second answers the request to press ENTER.
      const auto r = run("zvextract", dir, {}, typed + "\n\n");
      EXPECT_EQ(r.status, 1) << typed;
      EXPECT_EQ(r.out, "\nFile to open: ");
      EXPECT_EQ(r.err, kNotARom);
    }
    {
      TempDir dir;
      write_file(dir / "my data.bin", hex("41 42"));
      // zvtext shows its menu before it asks for a name, so an empty line goes in front of the
      // typed one.
      const auto r = run("zvtext", dir, {}, "\n" + typed + "\n ");
      EXPECT_EQ(r.status, 0) << typed;
      // The title repeats the output's name, so a quote or blank left over from the pasted form
      // would show up here.
      const std::string head = "<HTML lang=ja><HEAD><TITLE>my data new.htm</TITLE>";
      EXPECT_EQ(zvtest::read_text(dir / "my data new.htm").rfind(head, 0), 0u) << typed;
      EXPECT_NE(r.out.find("Transposed text is in my data new.htm."), std::string::npos) << r.out;
    }
  }
}

TEST(PastedNames, AreTakenAsArgumentsToo) {
  TempDir dir;
  write_file(dir / "my data.bin", kTenA);
  // The quotes and the blank are inside the argument itself, as if no shell had removed them.
  // Empty output below shows that the name opened without a prompt.
  const auto r = run("zvunpack", dir, {"\"my data.bin\" "});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_file(dir / "my data expanded.bin"), Bytes(10, 0x41));
}

// A directory that already has the default output's name makes opening that output fail, which is
// the way these blocks bring up the prompt for another name. The typed name is quoted and holds a
// blank, and has to lead into "out dir".
TEST(PastedNames, OpenAtTheOutputPrompts) {
  const std::string typed = "\"out dir/x.bin\"\n";
  {
    TempDir dir;
    write_file(dir / "data.bin", kTenA);
    fs::create_directory(dir / "data expanded.bin");
    fs::create_directory(dir / "out dir");
    const auto r = run("zvunpack", dir, {"data.bin"}, typed);
    EXPECT_EQ(r.status, 0);
    // The whole output is compared: first the name that failed, then the prompt, and no input
    // prompt, since the input came as an argument.
    EXPECT_EQ(r.out, "\ncouldn't open data expanded.bin\nName output file: ");
    EXPECT_EQ(read_file(dir / "out dir" / "x.bin"), Bytes(10, 0x41));
  }
  {
    TempDir dir;
    write_file(dir / "data.bin", hex("41 42 43"));
    fs::create_directory(dir / "data compress.bin");
    fs::create_directory(dir / "out dir");
    const auto r = run("zvpack", dir, {"data.bin"}, typed);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir / "out dir" / "x.bin"), hex("00 00 00 10 00 00 00 08 00 00 00 03 07 41 42 43"));
  }
  {
    TempDir dir;
    write_file(dir / "msg.bin", hex("41 42"));
    fs::create_directory(dir / "msg new.htm");
    fs::create_directory(dir / "out dir");
    // Typed in order: an empty line for the menu, the input's name, the quoted output name once
    // "msg new.htm" cannot be opened, and a last blank.
    const auto r = run("zvtext", dir, {}, "\nmsg.bin\n" + typed + " ");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Transposed text is in out dir/x.bin."), std::string::npos) << r.out;
    // Asks for a regular file, since a directory of that name would also exist.
    EXPECT_TRUE(fs::is_regular_file(dir / "out dir" / "x.bin"));
  }
}

// A quote on one side only, or blanks in front, are part of the name: nothing opens.
TEST(PastedNames, OnlyAPairOfQuotesAndTrailingBlanksGo) {
  // The last form has two pairs of quotes. Only the outer pair goes, which leaves a name still in
  // quotes, and no such file is there.
  for (const char* typed : {"\"my data.bin", "my data.bin\"", " my data.bin", "\"\"my data.bin\"\""}) {
    TempDir dir;
    write_file(dir / "my data.bin", kTenA);
    const auto r = run("zvunpack", dir, {}, typed + "\n"s);
    EXPECT_EQ(r.status, 6) << typed;
    // The prompt appears twice: the typed name fails, the program asks again, and the end of the
    // input stops it with status 6.
    EXPECT_EQ(r.out, "\nFile to open: \nFile to open: ") << typed;
    EXPECT_FALSE(fs::exists(dir / "my data expanded.bin")) << typed;
  }
}

// What opens as typed is never taken for another file: "as typed" is tried first.
TEST(PastedNames, ANameThatOpensAsTypedStaysAsTyped) {
  if (zvtest::under_windows()) {
    GTEST_SKIP() << "Windows has no file names with quotes or trailing blanks";
  }
  for (const std::string typed : {"\"q.bin\"", "q.bin "}) {
    TempDir dir;
    // Both names exist with different contents, so the expanded bytes tell which file was opened:
    // "xyz" for the name as typed, ten times "A" for the cleaned one.
    write_file(dir / "q.bin", kTenA);
    write_file(dir / typed, kXyz);
    const auto r = run("zvunpack", dir, {}, typed + "\n");
    EXPECT_EQ(r.status, 0) << typed;
    // The name is cut at its first dot, so a quote in front stays and one at the end goes with the
    // extension, as does a trailing blank.
    const std::string output = typed[0] == '"' ? "\"q expanded.bin" : "q expanded.bin";
    EXPECT_EQ(read_file(dir / output), hex("78 79 7A")) << typed;
  }
}

}  // namespace
