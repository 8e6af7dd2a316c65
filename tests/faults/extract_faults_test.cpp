// zvextract against what users feed it. The image is a blank Zorvan image with
// one packed file at the region's start and one across the region's end, so a
// sound run extracts two files and ends with status 0.
#include <filesystem>
#include <string>
#include <vector>

#include "fault_fixture.hpp"
#include "literal_decoder.hpp"
#include "sample_image.hpp"

namespace {

namespace fs = std::filesystem;
using zvtest::Bytes;

// The bounds of the region walked when the game byte is 0x58, the value two_file_image writes. The
// names in Image spell kRegionStart out as 2e2540, so the two must change together.
constexpr std::uint32_t kRegionStart = 0x2E2540;
constexpr std::uint32_t kRegionEnd = 0x657F14;
const std::string kEndAtPrompt =
    "\nzvextract: standard input ended while waiting for a file name\n";

struct Image {
  Bytes bytes;
  Bytes first_file;
  std::string first_raw = "binaries/2e2540 ZV.bin";
  std::string first_expanded = "decompressed/2e2540 ZV expanded.bin";
  std::string second_raw;
};

const Image& two_file_image() {
  // Built on the first call and then shared by every test, so the expected bytes and names come
  // from one unchanging image.
  static const Image image = [] {
    Image made;
    made.bytes = zvsample::blank_image(0x58, kRegionStart);
    made.first_file = zvsample::literal_packed_file(zvtest::bytes_of("first file of the region"));
    // The offset just past the first file is where the second search starts. Raw copies are named
    // after the search start, not the header, so second_raw comes from this value and not from
    // kRegionEnd - 4.
    const std::uint32_t after_first = zvsample::put(made.bytes, kRegionStart, made.first_file);
    // The header lies 4 bytes below the region end. The walk tests the end only at the top of a
    // pass, so this file is still extracted whole and the next pass stops with status 0. The gap
    // before it holds zeros, which the search passes over.
    zvsample::put(made.bytes, kRegionEnd - 4,
                  zvsample::literal_packed_file(zvtest::bytes_of("last")));
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", after_first);
    made.second_raw = std::string("binaries/") + hex + " ZV.bin";
    return made;
  }();
  return image;
}

bool one_line_naming(const std::string& err, const std::string& path) {
  // The prefix test comes first, so an empty err fails before size() - 1 could wrap around. The
  // first newline being the last character means exactly one line.
  return err.rfind("zvextract: could not ", 0) == 0 && err.find(path) != std::string::npos &&
         err.find('\n') == err.size() - 1;
}

class ExtractFaults : public zvtest::FaultTest {
 protected:
  void write_image(const fs::path& path) { zvtest::write_file(path, two_file_image().bytes); }
  void expect_image_intact(const fs::path& path) {
    EXPECT_TRUE(zvtest::read_file(path) == two_file_image().bytes) << path;
  }
};

TEST_F(ExtractFaults, ASoundImageGivesBothFiles) {
  // The fixture the other cases break, shown to work.
  write_image(dir / "rom.z64");
  const auto r = run("zvextract", {"rom.z64"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(zvtest::read_file(dir / two_file_image().first_raw), two_file_image().first_file);
  EXPECT_EQ(zvtest::read_file(dir / two_file_image().first_expanded),
            zvtest::literal_decode(two_file_image().first_file).output);
  EXPECT_TRUE(fs::exists(dir / two_file_image().second_raw));
}

TEST_F(ExtractFaults, AFullDiskForEveryOutputIsReported) {
  const Image& image = two_file_image();
  for (const std::string& output : {image.first_raw, image.first_expanded, image.second_raw}) {
    SCOPED_TRACE(output);
    zvtest::TempDir here;
    write_image(here / "rom.z64");
    fs::create_directories(here / "binaries");
    fs::create_directories(here / "decompressed");
    // Opening /dev/full succeeds but writing to it fails with "no space left", so the error
    // appears only once data is written. The folders must exist beforehand to hold the link.
    fs::create_symlink("/dev/full", here / output);
    const auto r = zvtest::run_program("zvextract", {.args = {"rom.z64"}, .cwd = here.path()});
    EXPECT_EQ(r.status, zvtest::kWriteFailed);
    EXPECT_EQ(r.err, "zvextract: could not write " + output + ": No space left on device\n");
    expect_image_intact(here / "rom.z64");
    // Only here does the walk get past its first pass; the other two outputs fail while the first
    // file is being extracted.
    if (output == image.second_raw) {  // what was extracted before stays
      EXPECT_EQ(zvtest::read_file(here / image.first_raw), image.first_file);
    }
  }
}

TEST_F(ExtractFaults, FoldersWithoutWritePermissionEndTheWalk) {
  struct Case {
    const char* what;
    std::string locked;  // made read-only before the run, inside the case's working folder
    std::string named;   // what the message names
  };
  const std::vector<Case> cases = {
      {"binaries is read-only", "binaries", two_file_image().first_raw},
      {"the working folder is read-only", ".", "binaries"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path work = dir / c.what;
    fs::create_directories(work / "binaries");
    fs::permissions(work, fs::perms(0777));
    fs::permissions(work / "binaries", fs::perms(0777));
    // With binaries gone, the program has to create it inside a read-only folder, and that is the
    // failure the message must name.
    if (c.locked == ".") fs::remove(work / "binaries");
    write_image(work / "rom.z64");
    // Locked last, since the image and folders must be in place before. Root ignores these mode
    // bits, hence the unprivileged run.
    fs::permissions(work / c.locked, fs::perms(0555));
    const auto r = zvtest::run_program(
        "zvextract", {.args = {"rom.z64"}, .cwd = work, .input = "", .unprivileged = true});
    EXPECT_EQ(r.status, zvtest::kWriteFailed);
    EXPECT_TRUE(one_line_naming(r.err, c.named)) << r.err;
    expect_image_intact(work / "rom.z64");
    EXPECT_FALSE(fs::exists(work / two_file_image().first_raw));
  }
}

TEST_F(ExtractFaults, InputsThatCannotBeReadBringThePromptUntilInputEnds) {
  write_image(dir / "rom.z64");
  // The contents begin with 0x80 but are too short to hold a game byte, so an input that was read
  // after all would end with status 4 instead.
  for (const std::string& name :
       make_unreadable_inputs("rom.z64", ".z64", zvtest::bytes_of("\x80 not readable"))) {
    SCOPED_TRACE(name.substr(0, 40));
    const auto r = run("zvextract", {name}, "", /*unprivileged=*/true);
    EXPECT_EQ(r.status, zvtest::kNoMoreInput);
    EXPECT_EQ(r.out, "\nFile to open: ");
    EXPECT_EQ(r.err, kEndAtPrompt);
  }
  EXPECT_FALSE(fs::exists(dir / "binaries"));
  EXPECT_FALSE(fs::exists(dir / "decompressed"));
  expect_image_intact(dir / "rom.z64");
}

TEST_F(ExtractFaults, TheEndOfInputAtTheRefusalWaitEndsWithTheRefusalStatus) {
  // 0x12 matches none of the known first bytes, which gives refusal 1. Input ending during the
  // wait must not turn that into kNoMoreInput.
  zvtest::write_file(dir / "other.z64", Bytes(64, 0x12));
  const auto r = run("zvextract", {"other.z64"}, std::nullopt);
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(dir / "binaries"));
}

TEST_F(ExtractFaults, LongAndUnusualImageNamesWork) {
  const auto [folder, relative] = make_deep_folder();
  const std::vector<std::string> names = {relative + std::string(200, 'z') + ".z64",
                                          "my rom.v1.z64", "ロム ß.z64", "\xFF\xFE rom.z64"};
  for (const auto& name : names) {
    SCOPED_TRACE(name.substr(0, 40));
    write_image(dir / name);
    // Without this, a raw copy left by the previous name could satisfy the check below.
    fs::remove_all(dir / "binaries");
    const auto r = run("zvextract", {}, name + "\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(zvtest::read_file(dir / two_file_image().first_raw), two_file_image().first_file);
    expect_image_intact(dir / name);
  }
}

}  // namespace
