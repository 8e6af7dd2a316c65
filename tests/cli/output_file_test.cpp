/*
 * Checks how an output file comes into being: written directly, or through a temporary that takes
 * the old file's place when finish() is called. The tests open a file, write through its sink and
 * call finish(), which returns nothing on success and a message on failure. Where a test uses an
 * inner block, the OutputFile's destructor has run before the folder is looked at again.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bytes.hpp"
#include "output_file.hpp"

namespace {

using zvtest::Bytes;

// Counts the entries of this folder alone, a subfolder being one entry; the tests use it to detect
// a leftover temporary.
std::size_t files_in(const std::filesystem::path& folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

void write(zv::OutputFile& out, const Bytes& bytes) { out.sink().write(bytes); }

TEST(OutputFile, AReplacementAppearsOnlyWhenFinished) {
  zvtest::TempDir dir;
  const std::string name = (dir / "image.z64").string();
  zvtest::write_file(name, {1, 2, 3});
  {
    zv::OutputFile out;
    ASSERT_TRUE(out.open_replacing(name));
    write(out, {9, 9, 9, 9});
    EXPECT_EQ(zvtest::read_file(name), (Bytes{1, 2, 3}));
    // The old file and the temporary stand side by side until finish().
    EXPECT_EQ(files_in(dir.path()), 2u);
    EXPECT_EQ(out.finish(), std::nullopt);
  }
  EXPECT_EQ(zvtest::read_file(name), (Bytes{9, 9, 9, 9}));
  EXPECT_EQ(files_in(dir.path()), 1u);
}

TEST(OutputFile, AnAbandonedReplacementLeavesTheOldFileAndNoTemporary) {
  zvtest::TempDir dir;
  const std::string name = (dir / "image.z64").string();
  zvtest::write_file(name, {1, 2, 3});
  {
    zv::OutputFile out;
    ASSERT_TRUE(out.open_replacing(name));
    // No finish() follows, so the destructor at the end of the block has to drop the temporary.
    write(out, Bytes(100000, 7));
  }
  EXPECT_EQ(zvtest::read_file(name), (Bytes{1, 2, 3}));
  EXPECT_EQ(files_in(dir.path()), 1u);
}

TEST(OutputFile, RefusesAnInputAndAnEmptyName) {
  zvtest::TempDir dir;
  const std::string input = (dir / "in.bin").string();
  zvtest::write_file(input, {5});
  // The same file spelled with an extra "." shows that names are not compared as plain text.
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
  // Bytes 1 and 2 of 00 00 00 00 05 become 01 02, and the next write still lands at offset 5.
  out.overwrite(1, header);
  write(out, {6});
  EXPECT_EQ(out.finish(), std::nullopt);
  EXPECT_EQ(zvtest::read_file(name), (Bytes{0, 1, 2, 0, 5, 6}));
}

TEST(OutputFile, AFullDiskIsReportedAndNothingIsRenamed) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  zv::OutputFile out;
  ASSERT_TRUE(out.open("/dev/full"));
  write(out, Bytes(200000, 1));
  // Writing to /dev/full fails for lack of space, and the failure is collected here, since the
  // write helper returns nothing.
  const std::optional<std::string> failure = out.finish();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->rfind("could not write /dev/full: ", 0), 0u) << *failure;
}

TEST(OutputFile, AReplacingOpenOfADeviceWritesToItAndLeavesItInPlace) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  zvtest::TempDir dir;
  const auto link = dir / "image.z64";
  std::filesystem::create_symlink("/dev/full", link);
  zv::OutputFile out;
  ASSERT_TRUE(out.open_replacing(link.string()));
  // Replacing would put a regular file where the link or the device stood, so this open writes to
  // the device directly.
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
  // The folder holds "real" and the link, and "real" holds the image, so no temporary remains in
  // either.
  EXPECT_EQ(files_in(dir.path()), 2u);
  EXPECT_EQ(files_in(dir / "real"), 1u);
}

}  // namespace
