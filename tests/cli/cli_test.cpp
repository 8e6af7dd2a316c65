/*
 * Checks helpers for command-line programs: names derived from an input's name, a file's size,
 * option parsing and the mapping of whole files. The naming and parsing tests are mostly tables
 * run through one loop, so a new case is a new row. Parsing gives an empty result and an error
 * text on failure, and both are compared. The mapping test works in a folder of its own.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "files.hpp"
#include "filesize.hpp"
#include "names.hpp"
#include "transpose.hpp"

namespace {

// The leading dots of the last component are passed over, then the name is cut at the next dot:
// "data.orig.bin" keeps "data", while "..." has no other character and stays whole. After a
// closing slash the last component is empty, so the suffix follows the slash.
TEST(DerivedName, CutsTheLastComponentAtItsFirstDotAfterAnotherCharacter) {
  const struct {
    const char* input;
    const char* output;
  } cases[] = {
      {"data.bin", "data expanded.bin"},
      {"data.orig.bin", "data expanded.bin"},
      {"data", "data expanded.bin"},
      {"..\\data.bin", "..\\data expanded.bin"},
      {".\\text.bin", ".\\text expanded.bin"},
      {"../text/scene.bin", "../text/scene expanded.bin"},
      {".hidden", ".hidden expanded.bin"},
      {"...", "... expanded.bin"},
      {"", " expanded.bin"},
      {"a..b", "a expanded.bin"},
      // Only the last component is cut; its leading dots stay.
      {"old.files/data.bin", "old.files/data expanded.bin"},
      {"v1.2/msg.bin", "v1.2/msg expanded.bin"},
      {"v1.2/msg", "v1.2/msg expanded.bin"},
      {"dir/.hidden.bin", "dir/.hidden expanded.bin"},
      {"./.hidden", "./.hidden expanded.bin"},
      {"a.b/../c.d/", "a.b/../c.d/ expanded.bin"},
      // A backslash separates folders on Windows only; elsewhere it is part of a name.
#ifdef _WIN32
      {"old.files\\data.bin", "old.files\\data expanded.bin"},
      {"C:\\Users\\first.last\\Desktop\\data.bin", "C:\\Users\\first.last\\Desktop\\data expanded.bin"},
      {"C:/first.last\\..\\x.y", "C:/first.last\\..\\x expanded.bin"},
#else
      {"old.files\\data.bin", "old expanded.bin"},
      {"dir/old.files\\data.bin", "dir/old expanded.bin"},
#endif
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zv::derived_name(c.input, " expanded.bin"), c.output) << c.input;
  }
}

// The options pick one suffix rather than joining several: the messages bit wins over the colour
// bit, and the jump bit changes nothing.
TEST(PageName, CutsAtTheFirstDotAndAddsTheOptionSuffix) {
  struct Case {
    const char* input;
    int options;
    const char* page;
  };
  const Case cases[] = {
      {"msg01.bin", 0, "msg01 new.htm"},
      {"msg01.bin", zv::kColourOffBit, "msg01 -color.htm"},
      {"msg01.bin", zv::kMessagesBit, "msg01 -tags.htm"},
      {"msg01.bin", zv::kMessagesBit | zv::kColourOffBit, "msg01 -tags.htm"},
      {"msg01.bin", zv::kJumpBit, "msg01 new.htm"},
      {"msg01.bin", zv::kJumpBit | zv::kColourOffBit, "msg01 -color.htm"},
      {"msg01", 0, "msg01 new.htm"},
      {"msg.01.bin", 0, "msg new.htm"},
      {".\\scene.bin", 0, ".\\scene new.htm"},
      {"..\\text\\scene.bin", 0, "..\\text\\scene new.htm"},
#ifdef _WIN32
      {"C:\\my.dir\\msg.bin", 0, "C:\\my.dir\\msg new.htm"},
#else
      {"C:\\my.dir\\msg.bin", 0, "C:\\my new.htm"},
#endif
      {"my.dir/msg.bin", 0, "my.dir/msg new.htm"},
      {"..", 0, ".. new.htm"},
      {".hidden", zv::kColourOffBit, ".hidden -color.htm"},
  };
  for (const Case& c : cases) EXPECT_EQ(zv::page_name(c.input, c.options), c.page) << c.input;
}

TEST(Filesize, LeavesThePositionAlone) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  std::fputs("0123456789", f);
  // Away from both ends, so a size taken by seeking to the end without going back would leave 10
  // here instead of 3.
  std::fseek(f, 3, SEEK_SET);
  EXPECT_EQ(zv::filesize(f), 10u);
  EXPECT_EQ(std::ftell(f), 3);
  std::fclose(f);
}

TEST(CommandLine, TakesOptionsAnywhereInEveryForm) {
  const zv::OptionDef options[] = {
      {"--output", "-o", true}, {"--smallest", "", false}, {"--to", "", true}};
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> files;
    std::string output;
    bool smallest;
  };
  // "--output=x=y" splits at its first equals sign, "--" turns everything behind it into file
  // names, and a lone "-" is a file name. An empty output stands for an option that was not given.
  const Case cases[] = {
      {{"a.bin", "-o", "out.bin"}, {"a.bin"}, "out.bin", false},
      {{"-o", "out.bin", "a.bin", "--smallest", "b.bin"}, {"a.bin", "b.bin"}, "out.bin", true},
      {{"--output=x=y", "a"}, {"a"}, "x=y", false},
      {{"--", "-o", "--smallest"}, {"-o", "--smallest"}, "", false},
      {{"-", "a"}, {"-", "a"}, "", false},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto parsed = zv::parse_args(c.args, options, error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(parsed->positional(), c.files);
    EXPECT_EQ(parsed->value("--output").value_or(""), c.output);
    EXPECT_EQ(parsed->has("--smallest"), c.smallest);
  }
}

TEST(CommandLine, RefusesUnknownOptionsAndMissingValues) {
  const zv::OptionDef options[] = {{"--output", "-o", true}, {"--fix", "", false}};
  // A missing value is reported under the spelling typed, -o, but a repeat under the long name, so
  // -o and --output count as one option.
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"a", "--bogus"}, "unknown option --bogus"},
      {{"a", "-o"}, "option -o needs a value"},
      {{"--fix=1"}, "option --fix takes no value"},
      // The last one silently won before.
      {{"a", "-o", "x", "-o", "y"}, "option --output is given twice; give it once"},
      {{"a", "--output=x", "-o", "x"}, "option --output is given twice; give it once"},
      {{"--fix", "a", "--fix"}, "option --fix is given twice; give it once"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(zv::parse_args(c.args, options, error));
    EXPECT_EQ(error, c.error);
  }
  // The fourth field allows repeats; values() then gives them in the order typed, whatever files
  // stand between.
  const zv::OptionDef repeatable[] = {{"--at", "", true, true}};
  std::string error;
  const auto parsed = zv::parse_args(std::vector<std::string>{"--at", "1", "a", "--at", "2", "b"}, repeatable, error);
  ASSERT_TRUE(parsed) << error;
  EXPECT_EQ(parsed->values("--at"), (std::vector<std::string>{"1", "2"}));
}

// Only a non-empty regular file within the limit is mapped, whole and as it
// is; anything else, a named pipe too, is left unopened to the reader.
TEST(MappedFile, MapsARegularFileWholeAndNothingElse) {
  namespace fs = std::filesystem;
  // The process id keeps simultaneous runs apart; remove_all clears what an earlier process of the
  // same id left.
  const fs::path dir = fs::temp_directory_path() / ("zv-mapped-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::vector<std::uint8_t> content(100000);
  // i * 7 alone repeats every 256 bytes, so data from a wrong page would look right. With i / 300
  // added, byte 4096 is 13 while byte 0 is 0.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7 + i / 300);
  {
    // The block closes both streams, which writes out their buffers before the file is mapped.
    std::ofstream out(dir / "file.bin", std::ios::binary);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    std::ofstream empty(dir / "empty.bin", std::ios::binary);
  }
  // A blocking open of this pipe for reading would wait for a writer that never comes.
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);

  zv::MappedFile mapped = zv::MappedFile::map((dir / "file.bin").string(), content.size());
  ASSERT_TRUE(mapped.mapped());
  EXPECT_TRUE(std::equal(content.begin(), content.end(), mapped.bytes().begin(), mapped.bytes().end()));
  // A mapping has one owner, so the object moved from must report none.
  const zv::MappedFile moved = std::move(mapped);
  EXPECT_FALSE(mapped.mapped());
  EXPECT_EQ(moved.bytes().size(), content.size());

  for (const char* name : {"file.bin", "empty.bin", "pipe", "missing.bin", ""}) {
    SCOPED_TRACE(name);
    // file.bin fails by the limit alone, 99999 for its 100000 bytes; the others get the full limit
    // and fail for what they are. The empty name leaves the folder itself.
    const std::uint64_t limit = std::string(name) == "file.bin" ? content.size() - 1 : content.size();
    EXPECT_FALSE(zv::MappedFile::map((dir / name).string(), limit).mapped());
  }
  fs::remove_all(dir);
}

}  // namespace
