/*
 * Checks that an output file is written whole or not at all. A replacing open gathers the new
 * bytes apart from the old file, finish() puts them under the name, and destroying the object
 * without it drops them. Most tests therefore compare the file's bytes and count the folder's
 * entries afterwards, since a forgotten temporary file shows only in the count. How temporary
 * files are named, and whether read-only files may be replaced, are settings outside any one
 * object, so a test that changes them must set them back.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bytes.hpp"
#include "output_file.hpp"

namespace {

using zvtest::Bytes;

std::size_t files_in(const std::filesystem::path& folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

void write(zv::OutputFile& out, const Bytes& bytes) { out.sink().write(bytes); }

// Every replacement test runs twice: with unnamed files where the system
// has them, and with named temporary files, as on other systems.
class Replacement : public ::testing::TestWithParam<bool> {
 protected:
  // The null first field leaves the names to the program; the second allows unnamed files.
  // TearDown restores the default, or the tests that follow would inherit this choice.
  void SetUp() override { zv::set_temporary_naming({nullptr, GetParam()}); }
  void TearDown() override { zv::set_temporary_naming({}); }
  zvtest::TempDir dir;
};

INSTANTIATE_TEST_SUITE_P(UnnamedOrNamed, Replacement, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "Unnamed" : "Named"; });

// The folder's entries other than `kept`: what a replacement left behind.
std::vector<std::string> leftovers(const std::filesystem::path& folder, const std::vector<std::string>& kept) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (std::find(kept.begin(), kept.end(), name) == kept.end()) names.push_back(name);
  }
  return names;
}

TEST_P(Replacement, AppearsOnlyWhenFinishedAndLeavesNoTemporaryFile) {
  const std::string name = (dir / "image.z64").string();
  zvtest::write_file(name, {1, 2, 3});
  {
    zv::OutputFile out;
    ASSERT_TRUE(out.open_replacing(name));
    EXPECT_TRUE(out.replaces());
    write(out, {9, 9, 9, 9});
    EXPECT_EQ(zvtest::read_file(name), (Bytes{1, 2, 3}));
    // While it is written a named temporary file is short and hidden, whatever the output's name.
    for (const std::string& temporary : leftovers(dir.path(), {"image.z64"})) {
      EXPECT_FALSE(GetParam()) << "an unnamed file showed as " << temporary;
      // ".zv-" and ".tmp" take four characters each, which leaves eight in between for the 16.
      EXPECT_TRUE(temporary.starts_with(".zv-") && temporary.ends_with(".tmp") && temporary.size() == 16) << temporary;
    }
    EXPECT_EQ(out.finish(), std::nullopt);
  }
  EXPECT_EQ(zvtest::read_file(name), (Bytes{9, 9, 9, 9}));
  EXPECT_EQ(files_in(dir.path()), 1u);
}

TEST_P(Replacement, AnAbandonedOneLeavesTheOldFileAndNoTemporary) {
  const std::string name = (dir / "image.z64").string();
  zvtest::write_file(name, {1, 2, 3});
  {
    zv::OutputFile out;
    ASSERT_TRUE(out.open_replacing(name));
    // The block ends without finish(), so the destructor has to drop these bytes.
    write(out, Bytes(100000, 7));
  }
  EXPECT_EQ(zvtest::read_file(name), (Bytes{1, 2, 3}));
  EXPECT_EQ(files_in(dir.path()), 1u);
}

TEST_P(Replacement, TwoAtOnceOfOneNameNeverMix) {
  const std::string name = (dir / "out.bin").string();
  zv::OutputFile first;
  zv::OutputFile second;
  ASSERT_TRUE(first.open_replacing(name));
  ASSERT_TRUE(second.open_replacing(name));
  // The writes alternate, so two outputs sharing one temporary file would mix ones and twos. The
  // last to finish wins, and its 150000 bytes are fewer than the first's 210000, so an overwrite
  // in place would leave a tail of ones.
  for (int round = 0; round < 3; ++round) {
    write(first, Bytes(70000, 1));
    write(second, Bytes(50000, 2));
  }
  EXPECT_EQ(first.finish(), std::nullopt);
  EXPECT_EQ(zvtest::read_file(name), Bytes(210000, 1));
  EXPECT_EQ(second.finish(), std::nullopt);
  EXPECT_EQ(zvtest::read_file(name), Bytes(150000, 2));
  EXPECT_EQ(files_in(dir.path()), 1u);
}

TEST_P(Replacement, KeepsTheModeOfTheReplacedFileAndRefusesAReadOnlyOneUnlessForced) {
  struct Case {
    unsigned mode;
    bool force;
    bool replaced;
  };
  // Putting a new file under a name takes write permission on the folder, not on the old file, so
  // refusing mode 0444 needs a check of its own.
  const Case cases[] = {{0600, false, true}, {0640, false, true}, {0755, false, true},
                        {0444, false, false}, {0444, true, true}, {0400, true, true}};
  for (const Case& c : cases) {
    // The mode is printed in decimal: 292 in a trace is 0444.
    SCOPED_TRACE(std::to_string(c.mode) + (c.force ? " forced" : ""));
    const std::string name = (dir / "image.z64").string();
    zvtest::write_file(name, {1, 2, 3});
    std::filesystem::permissions(name, std::filesystem::perms(c.mode));
    zv::OutputFile::replace_read_only_files(c.force);
    zv::OutputFile out;
    const bool opened = out.open_replacing(name);
    // Set back at once, before any check, because the setting is shared by all outputs. finish()
    // thus runs with it off, and what was decided at the open must still hold.
    zv::OutputFile::replace_read_only_files(false);
    EXPECT_EQ(opened, c.replaced);
    if (opened) {
      write(out, {4});
      EXPECT_EQ(out.finish(), std::nullopt);
    } else {
      EXPECT_EQ(out.open_failure(), "could not write " + name + ": it is read-only (--force replaces it)");
    }
    EXPECT_EQ(zvtest::read_file(name), c.replaced ? Bytes{4} : (Bytes{1, 2, 3}));
    EXPECT_EQ(static_cast<unsigned>(std::filesystem::status(name).permissions()), c.mode);
    EXPECT_EQ(files_in(dir.path()), 1u);
    std::filesystem::permissions(name, std::filesystem::perms(0644));
    std::filesystem::remove(name);
  }
}

TEST_P(Replacement, KeepsTheGroupOfTheReplacedFileWhereTheUserMaySetIt) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file a group it is not in";
  const std::string name = (dir / "image.z64").string();
  zvtest::write_file(name, {1});
  // Root would create the new file as its own, so finding 65534 afterwards shows that owner and
  // group were carried over.
  ASSERT_EQ(chown(name.c_str(), 65534, 65534), 0);
  zv::OutputFile out;
  ASSERT_TRUE(out.open_replacing(name));
  write(out, {2});
  EXPECT_EQ(out.finish(), std::nullopt);
  struct stat status {};
  ASSERT_EQ(stat(name.c_str(), &status), 0);
  EXPECT_EQ(status.st_gid, 65534u);
  EXPECT_EQ(status.st_uid, 65534u);
}

TEST_P(Replacement, AFolderIsRefusedWithItsOwnReason) {
  std::filesystem::create_directory(dir / "folder");
  // The third name does not exist and is refused for its closing slash alone; the entry count
  // below shows that nothing was created for it.
  for (const std::string& name : {(dir / "folder").string(), (dir / "folder").string() + "/",
                                 (dir / "missing").string() + "/"}) {
    SCOPED_TRACE(name);
    zv::OutputFile out;
    EXPECT_FALSE(out.open_replacing(name));
    EXPECT_EQ(out.open_failure(), "could not write " + name + ": it names a folder, not a file");
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir / "folder"));
  EXPECT_EQ(files_in(dir.path()), 1u);
}

// Temporary names that a planted file or link already holds are passed over:
// the file is created new, never opened through a link nor shared.
TEST(OutputFile, ATemporaryNameThatIsTakenIsNeverOpenedButPassedOver) {
  zvtest::TempDir dir;
  zvtest::write_file(dir / "victim.bin", {7, 7});
  // One link leads to a real file, the other to none. Opening a temporary name through the first
  // would overwrite victim.bin, through the second it would create nowhere.bin; both are checked
  // below.
  std::filesystem::create_symlink("victim.bin", dir / ".zv-aaaaaaaa.tmp");
  std::filesystem::create_symlink("nowhere.bin", dir / ".zv-bbbbbbbb.tmp");
  zvtest::write_file(dir / ".zv-cccccccc.tmp", {8});
  std::vector<std::string> names = {".zv-aaaaaaaa.tmp", ".zv-bbbbbbbb.tmp", ".zv-cccccccc.tmp", ".zv-dddddddd.tmp"};
  std::size_t next = 0;
  // Past the end the last name is given again, so the index stays in range. The count of 4 below
  // proves that each taken name was tried once and the fourth was used.
  zv::set_temporary_naming({[&] { return names[std::min(next++, names.size() - 1)]; }, false});
  const std::string name = (dir / "out.bin").string();
  {
    zv::OutputFile out;
    ASSERT_TRUE(out.open_replacing(name));
    write(out, {1, 2, 3});
    EXPECT_EQ(out.finish(), std::nullopt);
  }
  // The naming function refers to the local names and next, so it must be taken out before they
  // go.
  zv::set_temporary_naming({});
  EXPECT_EQ(next, 4u);
  EXPECT_EQ(zvtest::read_file(name), (Bytes{1, 2, 3}));
  EXPECT_EQ(zvtest::read_file(dir / "victim.bin"), (Bytes{7, 7}));
  EXPECT_EQ(zvtest::read_file(dir / ".zv-cccccccc.tmp"), (Bytes{8}));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / ".zv-aaaaaaaa.tmp"));
  EXPECT_FALSE(std::filesystem::exists(dir / "nowhere.bin"));
  EXPECT_FALSE(std::filesystem::exists(dir / ".zv-dddddddd.tmp"));
}

// A named temporary file is removed when a signal ends the program, and the
// program ends as the signal ends it.
TEST(OutputFile, ASignalRemovesANamedTemporaryFile) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    zvtest::TempDir dir;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Named files are forced here: an unnamed one would vanish with the process and prove
      // nothing.
      zv::set_temporary_naming({nullptr, false});
      zv::OutputFile out;
      // The exit codes tell the failures apart: 1 the open failed, 2 no temporary file was seen, 3
      // the child outlived the signal. _exit skips the exit handlers and stdio buffers copied from
      // the parent.
      if (!out.open_replacing((dir / "out.bin").string())) _exit(1);
      write(out, Bytes(100000, 1));
      if (files_in(dir.path()) != 1) _exit(2);  // the temporary file is there
      raise(signal_number);
      _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A handler that cleaned up and then called exit would fail here: the parent must see death by
    // that very signal.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    EXPECT_EQ(files_in(dir.path()), 0u);
  }
}

TEST(OutputFile, RefusesAnInputAndAnEmptyName) {
  zvtest::TempDir dir;
  const std::string input = (dir / "in.bin").string();
  zvtest::write_file(input, {5});
  // The path differs from the input's as text but names the same file, so comparing strings would
  // let it through and the input could be lost.
  const std::string same_through_dots = (dir / "." / "in.bin").string();
  for (bool replacing : {false, true}) {
    zv::OutputFile out;
    EXPECT_FALSE(replacing ? out.open_replacing(same_through_dots, {input})
                           : out.open(same_through_dots, {input}));
    EXPECT_NE(out.open_failure().find("could not write"), std::string::npos);
    EXPECT_FALSE(out.open("", {input}));
  }
  EXPECT_EQ(zvtest::read_file(input), (Bytes{5}));
}

TEST(OutputFile, OverwriteChangesEarlierBytesAndWritingGoesOnAtTheEnd) {
  zvtest::TempDir dir;
  const std::string name = (dir / "out.bin").string();
  zv::OutputFile out;
  ASSERT_TRUE(out.open(name));
  write(out, {0, 0, 0, 0, 5});
  const std::uint8_t header[] = {1, 2};
  // Offsets 1 and 2 change, giving 0 1 2 0 5; the next write must land at offset 5, not behind the
  // changed bytes.
  out.overwrite(1, header);
  write(out, {6});
  EXPECT_EQ(out.finish(), std::nullopt);
  EXPECT_EQ(zvtest::read_file(name), (Bytes{0, 1, 2, 0, 5, 6}));
}

TEST(OutputFile, AFullDiskIsReportedAndNothingIsRenamed) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  zv::OutputFile out;
  ASSERT_TRUE(out.open("/dev/full"));
  // Writes to /dev/full fail for lack of space. write() returns nothing that is looked at here, so
  // the failure has to be kept until finish() reports it.
  write(out, Bytes(200000, 1));
  const std::optional<std::string> failure = out.finish();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->rfind("could not write /dev/full: ", 0), 0u) << *failure;
}

TEST(OutputFile, AReplacingOpenOfADeviceWritesToItAndLeavesItInPlace) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  zvtest::TempDir dir;
  const auto link = dir / "image.z64";
  // Replacing would put a plain file where the link or the device was. The message must carry the
  // link's name, the one the caller gave.
  std::filesystem::create_symlink("/dev/full", link);
  zv::OutputFile out;
  ASSERT_TRUE(out.open_replacing(link.string()));
  EXPECT_FALSE(out.replaces());
  write(out, Bytes(200000, 1));
  const std::optional<std::string> failure = out.finish();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->rfind("could not write " + link.string() + ": ", 0), 0u) << *failure;
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
  EXPECT_EQ(files_in(dir.path()), 1u);
}

TEST(OutputFile, AReplacementThroughASymbolicLinkReplacesTheLinkedFile) {
  zvtest::TempDir dir;
  std::filesystem::create_directory(dir / "real");
  zvtest::write_file(dir / "real" / "image.z64", {1, 2, 3});
  std::error_code error;
  // The link's target is relative, so it counts from the link's folder and not from the working
  // directory.
  std::filesystem::create_symlink("real/image.z64", dir / "link.z64", error);
  if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
  {
    zv::OutputFile out;
    ASSERT_TRUE(out.open_replacing((dir / "link.z64").string()));
    EXPECT_TRUE(out.replaces());
    write(out, {4, 5});
    EXPECT_EQ(out.finish(), std::nullopt);
  }
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.z64"));
  EXPECT_EQ(zvtest::read_file(dir / "real" / "image.z64"), (Bytes{4, 5}));
  // The two entries are the folder "real" and the link; both folders are counted because a
  // temporary file could be left in either.
  EXPECT_EQ(files_in(dir.path()), 2u);
  EXPECT_EQ(files_in(dir / "real"), 1u);
}

}  // namespace
