// zvscript as a user runs it: dump and build with their names, messages and
// statuses, packed files, refusals with line and column, and failures that
// leave every file as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bytes.hpp"
#include "game_text.hpp"
#include "packed_file.hpp"
#include "program.hpp"
#include "text_script.hpp"
#include "version.hpp"

using namespace std::string_literals;

namespace {

namespace fs = std::filesystem;
using zvtest::Bytes;
using zvtest::read_file;
using zvtest::read_text;
using zvtest::TempDir;
using zvtest::write_file;
using zvtest::write_text;

// The test's folder becomes the working directory, so relative names in args resolve there and
// come back unchanged in the messages, which lets whole output lines be compared. No size limit is
// set on what the run writes; tests that need one call run_program themselves.
zvtest::RunResult zvscript(const TempDir& dir, std::vector<std::string> args) {
  zvtest::RunOptions options;
  options.args = std::move(args);
  options.cwd = dir.path();
  return zvtest::run_program("zvscript", options);
}

// Lists direct entries only, with a subfolder as a single name. directory_iterator promises no
// order, hence the sort; expected lists must follow byte order, in which a space comes before a
// dot, so "msg01 script.txt" stands before "msg01.bin".
std::vector<std::string> files_in(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The s suffix keeps the zero bytes: built from a plain literal, the string would end after "Hi".
// The 18 bytes are Hi, 00 48, a space, [x], a line feed, $P, the pair A4 A2, #O and three zeros.
const std::string kText = "Hi\x00H [x]\n$P\xA4\xA2#O\x00\x00\x00"s;
// The script of kText: 00 48 gives [blue], the bracket is doubled, and A4 A2 gives あ. Only the
// first line feed is text; the one after [page] and the last one are layout that build drops.
// Changing either constant means changing the other and the byte counts in the messages.
const std::string kScript = "Hi[blue] [[x]\n[page]\nあ[glyph 4F][zeros 3]\n";

TEST(Zvscript, DumpWritesTheScriptBesideTheInputAndBuildGivesTheBytesBack) {
  TempDir dir;
  write_text(dir / "msg01.bin", kText);
  // With no -o the script's name comes from the input's: " script.txt" takes the place of ".bin".
  const auto dumped = zvscript(dir, {"dump", "msg01.bin"});
  EXPECT_EQ(dumped.status, 0);
  EXPECT_EQ(dumped.out, "msg01 script.txt: the script of msg01.bin, 18 bytes of text\n");
  EXPECT_EQ(dumped.err, "");
  EXPECT_EQ(read_text(dir / "msg01 script.txt"), kScript);

  const auto built = zvscript(dir, {"build", "msg01 script.txt", "-o", "back.bin"});
  EXPECT_EQ(built.status, 0);
  EXPECT_EQ(built.out, "back.bin: 18 bytes from msg01 script.txt\n");
  EXPECT_EQ(built.err, "");
  EXPECT_EQ(read_text(dir / "back.bin"), kText);
  // The exact listing also shows that neither run leaves a temporary file behind.
  EXPECT_EQ(files_in(dir), (std::vector<std::string>{"back.bin", "msg01 script.txt", "msg01.bin"}));
}

TEST(Zvscript, PackedFilesAreExpandedFirstAndPackedWithTheExactEncoder) {
  TempDir dir;
  // A header of four words. The third, at offset 8, is 00 00 00 10, so with --jump the text starts
  // at byte 16; that is why the expected message counts text.size() - 16 bytes.
  Bytes text = zvtest::hex("00 00 00 40 00 00 00 30 00 00 00 10 FF FF FF FF");
  const Bytes body = zvtest::game_text(5000, 4);
  text.insert(text.end(), body.begin(), body.end());
  write_file(dir / "2e2540 ZV.bin", zv::pack_bytes(text));

  const auto dumped = zvscript(dir, {"dump", "--packed", "2e2540 ZV.bin", "--jump", "-o", "s.txt"});
  EXPECT_EQ(dumped.status, 0) << dumped.err;
  EXPECT_EQ(dumped.out, "s.txt: the script of 2e2540 ZV.bin, " + std::to_string(text.size() - 16) +
                            " bytes of text after a header of 16 bytes, expanded from its packed form\n");
  // The library's own dump is the yardstick, so this checks how the program expands and passes on
  // the data, not the tags themselves.
  EXPECT_EQ(read_text(dir / "s.txt"), zv::dump_script(text, true));

  // build is given no --jump: the header bytes come back from the [header] lines in the script.
  // The output is named by the long form of -o here.
  const auto built = zvscript(dir, {"build", "s.txt", "--packed", "--output=new.bin"});
  EXPECT_EQ(built.status, 0) << built.err;
  const Bytes packed = zv::pack_bytes(text);
  EXPECT_EQ(built.out, "new.bin: " + std::to_string(text.size()) + " bytes from s.txt, packed into " +
                           std::to_string(packed.size()) + " bytes\n");
  // The packed bytes must equal those of pack_bytes, so another packing that expands to the same
  // text would still fail.
  EXPECT_EQ(read_file(dir / "new.bin"), packed);
}

TEST(Zvscript, RoundTripsThroughTheProgramsGiveTheSameBytesAndScripts) {
  TempDir dir;
  for (std::uint32_t seed : {1u, 2u}) {
    for (bool jump : {false, true}) {
      SCOPED_TRACE(std::to_string(seed) + (jump ? " with the jump" : ""));
      const Bytes text = zvtest::game_text(30000, seed);
      write_file(dir / "text.bin", text);
      std::vector<std::string> dump_args = {"dump", "text.bin", "-o", "a.txt"};
      // Added at the end so that indexes 1 and 3 stay the input and output names, which are
      // replaced below for the second dump.
      if (jump) dump_args.push_back("--jump");
      // An assertion, since the next steps read the file this run writes.
      ASSERT_EQ(zvscript(dir, dump_args).status, 0);
      ASSERT_EQ(zvscript(dir, {"build", "a.txt", "-o", "built.bin"}).status, 0);
      EXPECT_EQ(read_file(dir / "built.bin"), text);
      dump_args[1] = "built.bin";
      dump_args[3] = "b.txt";
      ASSERT_EQ(zvscript(dir, dump_args).status, 0);
      EXPECT_EQ(read_text(dir / "b.txt"), read_text(dir / "a.txt"));
    }
  }
}

TEST(Zvscript, AScriptSavedWithWindowsLineEndsAndAByteOrderMarkBuildsTheSame) {
  TempDir dir;
  std::string edited = "\xEF\xBB\xBF";
  // Each line feed is changed, also the one after "[x]" that is part of the text. kText holds a
  // lone 0A there, so build has to turn CR LF into LF inside text and not only skip it after a
  // tag.
  for (char c : kScript) edited += c == '\n' ? "\r\n" : std::string(1, c);
  write_text(dir / "edited.txt", edited);
  const auto built = zvscript(dir, {"build", "edited.txt", "-o", "out.bin"});
  EXPECT_EQ(built.status, 0) << built.err;
  EXPECT_EQ(read_text(dir / "out.bin"), kText);
}

TEST(Zvscript, ARefusedScriptNamesTheLineAndColumnAndWritesNothing) {
  // err is the middle of the message; the loop puts the program's name before it and the output's
  // name after it. Columns count characters from 1, so the é of "Hi é" is at 4.
  const struct {
    std::string script;
    std::string err;
  } cases[] = {
      {"Hi\n[bleu] there\n", "bad.txt:2:1: unknown tag [bleu]; the nearest tag is [blue]"},
      {"Hi é\n", "bad.txt:1:4: the character U+00E9 (é) is outside the games' character set (ASCII and JIS X "
                 "0208 rows 1 to 47)"},
      {"[glyph 4F\n", "bad.txt:1:1: a tag that is not closed: ']' is missing before the end of the line; a "
                      "bracket in the text is written [["},
      // 20 bytes that wrote 4.6 GB; then the two bytes before a run that would end one past the limit.
      {"[zeros 99999999999]\n", "bad.txt:1:1: [zeros 99999999999] makes the file longer than 4294967295 bytes "
                                 "(4 GiB - 1), the most a game file can hold"},
      {"Hi[zeros 4294967294]\n", "bad.txt:1:3: [zeros 4294967294] makes the file longer than 4294967295 bytes "
                                  "(4 GiB - 1), the most a game file can hold"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_text(dir / "bad.txt", c.script);
    // Each script is tried against a new output name and an existing one: a refusal must neither
    // create the first nor empty or replace the second.
    write_text(dir / "kept.bin", "old");
    for (const char* out : {"out.bin", "kept.bin"}) {
      // The limit of 1 MiB stops a run that begins to write a huge zero run before it finds the
      // length too great.
      const auto run = zvtest::run_program(
          "zvscript", {.args = {"build", "bad.txt", "-o", out}, .cwd = dir.path(), .file_size_limit = 1 << 20});
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, "zvscript: " + c.err + "; " + out + " is not written\n");
    }
    EXPECT_EQ(read_text(dir / "kept.bin"), "old");
    // Checked after both runs, so out.bin or a temporary file left by either would show.
    EXPECT_EQ(files_in(dir), (std::vector<std::string>{"bad.txt", "kept.bin"}));
  }
}

TEST(Zvscript, AWrongCommandLineIsAUsageError) {
  // The files named here do not exist in the empty folder. A missing input gives status 3, so
  // status 2 shows that the command line is judged before a file is opened. The hint names the
  // command's own help once the command is known, and a repeated -o is reported under its long
  // name.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"frobnicate"}, "zvscript: no command frobnicate; see zvscript --help\n"},
      {{"dump"}, "zvscript: dump needs the game text file; see zvscript dump --help\n"},
      {{"dump", "a.bin", "b.bin"}, "zvscript: dump takes one game text file; see zvscript dump --help\n"},
      {{"dump", "a.bin", "--frob"}, "zvscript: unknown option --frob; see zvscript dump --help\n"},
      {{"dump", "a.bin", "--jump=1"}, "zvscript: option --jump takes no value; see zvscript dump --help\n"},
      {{"build", "s.txt"},
       "zvscript: build needs the output's name: -o FILE (or -d FOLDER for many scripts); see zvscript build --help\n"},
      {{"build", "s.txt", "-o"}, "zvscript: option -o needs a value; see zvscript build --help\n"},
      {{"build", "--jump", "s.txt", "-o", "x"}, "zvscript: unknown option --jump; see zvscript build --help\n"},
      {{"help", "frob"}, "zvscript: no command frob; see zvscript --help\n"},
      {{"dump", "a.bin", "-o", "x", "-o", "y"}, "zvscript: option --output is given twice; give it once; see zvscript "
                                                "dump --help\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto run = zvscript(dir, c.args);
    EXPECT_EQ(run.status, 2) << c.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
  TempDir dir;
  // With no arguments the usage text is an error: it goes to standard error with status 2, while
  // --help prints it to standard output with status 0.
  const auto bare = zvscript(dir, {});
  EXPECT_EQ(bare.status, 2);
  EXPECT_EQ(bare.err.rfind("Usage: zvscript COMMAND [options] ARGS\n", 0), 0u) << bare.err;
}

TEST(Zvscript, HelpAndVersionGoToStandardOutput) {
  TempDir dir;
  // Only the start of the output is compared, so the help below the usage line can change freely.
  // "build x.txt -h" has neither an output name nor an existing script and still succeeds, so help
  // is answered before those checks. The version is taken from kVersion and needs no edit here
  // when it changes.
  const struct {
    std::vector<std::string> args;
    std::string starts;
  } cases[] = {
      {{"--help"}, "Usage: zvscript COMMAND [options] ARGS\n"},
      {{"-h"}, "Usage: zvscript COMMAND [options] ARGS\n"},
      {{"help"}, "Usage: zvscript COMMAND [options] ARGS\n"},
      {{"dump", "--help"}, "Usage: zvscript dump FILE [-o SCRIPT] [--jump] [--packed] [--table FILE.tbl]\n"},
      {{"help", "build"}, "Usage: zvscript build SCRIPT -o FILE [--packed] [--table FILE.tbl]\n"},
      {{"build", "x.txt", "-h"}, "Usage: zvscript build SCRIPT -o FILE [--packed] [--table FILE.tbl]\n"},
      {{"table", "--help"}, "Usage: zvscript table [-o FILE.tbl]\n"},
      {{"--version"}, "zvscript (zvtools) "s + zv::kVersion + "\n"},
  };
  for (const auto& c : cases) {
    const auto run = zvscript(dir, c.args);
    EXPECT_EQ(run.status, 0);
    // rfind with position 0 looks only at the start, which makes it a prefix test.
    EXPECT_EQ(run.out.rfind(c.starts, 0), 0u) << run.out;
    EXPECT_EQ(run.err, "");
  }
}

TEST(Zvscript, InputsThatCannotBeReadOrAreDamaged) {
  TempDir dir;
  fs::create_directory(dir / "folder");
  Bytes cut = zv::pack_bytes(zvtest::game_text(3000, 1));
  // Half the file keeps the header whole but ends the data before the size the header gives.
  cut.resize(cut.size() / 2);
  write_file(dir / "cut.bin", cut);
  // The first word, 00 00 00 20, is the packed size: 32, against the 16 bytes spelled here.
  write_file(dir / "long.bin", zvtest::hex("00 00 00 20 . 00 00 00 08 . 00 00 00 0A . 01 41 EE F6"));
  // The packed size, 0C, matches the 12 bytes of the file, so that check passes and the next one
  // is reached: the third word promises 4294967295 bytes, with no token bytes after the header to
  // make them from.
  write_file(dir / "promise.bin", zvtest::hex("00 00 00 0C . 00 00 00 04 . FF FF FF FF"));
  const struct {
    std::vector<std::string> args;
    // 3 for an input that could not be read, 5 for one that was read but is damaged.
    int status;
    std::string err;
  } cases[] = {
      {{"dump", "missing.bin"}, 3, "zvscript: could not read missing.bin: No such file or directory\n"},
      {{"build", "missing.txt", "-o", "x.bin"}, 3, "zvscript: could not read missing.txt: No such file or directory\n"},
      {{"dump", "folder"}, 3, "zvscript: could not read folder: it is a folder\n"},
      {{"dump", "--packed", "cut.bin"}, 5,
       "zvscript: cut.bin is damaged: it ends before the end its header gives; cut script.txt is not written\n"},
      {{"dump", "--packed", "long.bin"}, 5,
       "zvscript: long.bin is damaged: its packed_size says 32 bytes, the file holds 16; long script.txt is not "
       "written\n"},
      {{"dump", "--packed", "promise.bin"}, 5,
       "zvscript: promise.bin is damaged: its token stream of 0 bytes expands to at most 144 bytes; its header says "
       "4294967295; promise script.txt is not written\n"},
  };
  for (const auto& c : cases) {
    // 1 MiB at most: the original wrote a script of 4 GiB of 0xFF for promise.bin.
    const auto run = zvtest::run_program("zvscript", {.args = c.args, .cwd = dir.path(), .file_size_limit = 1 << 20});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
  // None of the three damaged inputs left a script, not even a partial one.
  EXPECT_EQ(files_in(dir), (std::vector<std::string>{"cut.bin", "folder", "long.bin", "promise.bin"}));
}

TEST(Zvscript, AnOutputThatNamesTheInputIsRefusedAndTheInputKept) {
  TempDir dir;
  write_text(dir / "msg.bin", kText);
  write_text(dir / "s.txt", kScript);
  // The second pair spells its output "./s.txt", so comparing names as text would miss it; the
  // test is whether both names lead to the same file. args[3] is the value of -o in both, and the
  // message repeats it as typed.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"dump", "msg.bin", "-o", "msg.bin"}, {"build", "s.txt", "-o", "./s.txt"}}) {
    const auto run = zvscript(dir, args);
    EXPECT_EQ(run.status, 7);
    EXPECT_EQ(run.err, "zvscript: could not write " + args[3] + ": it is an input of this run, which is left as it is\n");
  }
  EXPECT_EQ(read_text(dir / "msg.bin"), kText);
  EXPECT_EQ(read_text(dir / "s.txt"), kScript);
  EXPECT_EQ(files_in(dir), (std::vector<std::string>{"msg.bin", "s.txt"}));
}

TEST(Zvscript, AFailedWriteIsReportedAndNotAnnounced) {
  if (zvtest::under_windows()) {
    GTEST_SKIP() << "under Wine the device /dev/full cannot be told from a file, so the program would write "
                    "a replacement beside it";
  }
  // Writes to /dev/full fail as on a disk with no space left; systems without the device cannot
  // run this test.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  TempDir dir;
  // Plain letters are valid as game text and as a script, so both commands get past reading and
  // fail only at the write.
  write_text(dir / "msg.bin", std::string(200000, 'a'));
  write_text(dir / "s.txt", std::string(200000, 'a'));
  for (const std::vector<std::string>& args : {std::vector<std::string>{"dump", "msg.bin", "-o", "/dev/full"},
                                               {"build", "s.txt", "-o", "/dev/full"}}) {
    const auto run = zvscript(dir, args);
    EXPECT_EQ(run.status, 7);
    // The line that announces the output may be printed only after the write has succeeded.
    EXPECT_EQ(run.out, "");
    // Only the start is compared, because the rest gives the reason for the failure.
    EXPECT_EQ(run.err.rfind("zvscript: could not write /dev/full: ", 0), 0u) << run.err;
  }
}

TEST(Zvscript, TheScriptStaysInTheFolderOfItsInput) {
  TempDir dir;
  // The dot in the folder's name must survive: only the ending of the last part of the path is
  // replaced.
  fs::create_directory(dir / "v1.2");
  write_text(dir / "v1.2" / "msg.bin", kText);
  const auto run = zvscript(dir, {"dump", "v1.2/msg.bin"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "v1.2/msg script.txt: the script of v1.2/msg.bin, 18 bytes of text\n");
  EXPECT_EQ(read_text(dir / "v1.2" / "msg script.txt"), kScript);
  // files_in does not look into folders, so this single entry means nothing was written beside
  // v1.2.
  EXPECT_EQ(files_in(dir), (std::vector<std::string>{"v1.2"}));
}

TEST(Zvscript, ANameAfterTwoDashesIsAFileEvenWhenItAsksForHelp) {
  TempDir dir;
  write_text(dir / "--help", kText);
  // "--" ends the options, so the next argument is taken as a file name. It has no ending to
  // replace, and " script.txt" is simply added.
  const auto run = zvscript(dir, {"dump", "--", "--help"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "--help script.txt: the script of --help, 18 bytes of text\n");
  EXPECT_EQ(read_text(dir / "--help script.txt"), kScript);
}

TEST(Zvscript, ADumpReplacesAnOlderScriptWhole) {
  TempDir dir;
  write_text(dir / "msg.bin", kText);
  // Far longer than the new script, so writing over the old file without cutting it short would
  // leave a tail of x and fail the comparison below.
  write_text(dir / "msg script.txt", std::string(100000, 'x'));
  EXPECT_EQ(zvscript(dir, {"dump", "msg.bin"}).status, 0);
  EXPECT_EQ(read_text(dir / "msg script.txt"), kScript);
  EXPECT_EQ(files_in(dir), (std::vector<std::string>{"msg script.txt", "msg.bin"}));
}

}  // namespace
