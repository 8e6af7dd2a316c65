// The pure pieces under zvrom: the survey of a region with its rooms, the
// choice of packing, putting a packed file in place, the check of the new
// image, and the difference of two images. All in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "bytes.hpp"
#include "image_diff.hpp"
#include "insert.hpp"
#include "packed_file.hpp"
#include "rom_fixture.hpp"
#include "sample_data.hpp"
#include "survey.hpp"

namespace {

using zv::rom::MemoryImage;
using zv::rom::Survey;
using zvtest::Bytes;
using zvtest::RomImage;

const zv::rom::Profile& zorvan() { return zv::rom::profile_of(zv::rom::Game::kZorvan); }

// Wraps the image in a fresh source and walks Zorvan's region from its start, so a test that edits
// an image must survey again to see the change.
Survey survey_of(const Bytes& image) {
  MemoryImage source(image);
  return zv::rom::survey_region(source, zorvan());
}

// The first non-zero word at or after `from`, or the image's end: a second
// spelling of what the room runs up to.
std::uint64_t next_non_zero(const Bytes& image, std::uint64_t from) {
  // Words are counted from `from`, and the result is the start of the word, not the non-zero byte
  // itself: with `from` at 0x100 and the first non-zero byte at 0x106, the loop returns 0x104.
  for (std::uint64_t at = from; at < image.size(); at += 4) {
    // The second bound lets the last word be shorter than four bytes without a read past the end.
    for (std::uint64_t k = 0; k < 4 && at + k < image.size(); ++k) {
      if (image[at + k] != 0) return at;
    }
  }
  // The true size is returned even when it is no multiple of four from `from`, which a file's room
  // at the image's end relies on.
  return image.size();
}

// Holds the survey against the layout the fixture recorded while building the image, then repeats
// two rooms and the first stretch as fixed values, so that an error shared with next_non_zero
// would still show.
TEST(Survey, MeetsTheFilesOfTheWalkWithTheirRooms) {
  const RomImage rom = zvtest::make_rom(0, 1);
  const Survey survey = survey_of(rom.bytes);
  // The loop below uses one index for both lists, so a differing count has to end the test here.
  ASSERT_EQ(survey.files.size(), rom.placed.size());
  for (std::size_t i = 0; i < rom.placed.size(); ++i) {
    const auto& file = survey.files[i];
    const auto& placed = rom.placed[i];
    SCOPED_TRACE(testing::Message() << "file " << i << " at 0x" << std::hex << placed.header);
    EXPECT_EQ(file.entry.search_start, placed.search_start);
    EXPECT_EQ(file.entry.header_offset, placed.header);
    EXPECT_EQ(file.entry.header.packed_size, placed.packed_size);
    // packed_size counts the header too, so header plus packed_size is the first byte after the
    // file.
    const std::uint32_t end = placed.header + placed.packed_size;
    // A file that ends exactly where a stretch begins is where the walk jumps ahead, so it has to
    // be recognised by its end offset.
    const bool at_stretch = std::any_of(std::begin(zvsample::kStretches), std::end(zvsample::kStretches),
                                        [&](const zvsample::Stretch& s) { return s.after == end; });
    EXPECT_EQ(file.ends_at_skip, at_stretch);
    // Room is measured from the header and includes the file itself. At a stretch it is the packed
    // size and no more, whatever zeros follow; elsewhere it runs on to the next non-zero word.
    const std::uint64_t expected_room = at_stretch ? placed.packed_size : next_non_zero(rom.bytes, end) - placed.header;
    EXPECT_EQ(file.room, expected_room);
  }
  EXPECT_EQ(survey.files[1].room, rom.head[1].packed.size() + 64);
  EXPECT_EQ(survey.files[2].room, rom.head[2].packed.size() + 8);
  ASSERT_EQ(survey.stretches.size(), 3u);  // the three that lie inside Zorvan's region
  EXPECT_EQ(survey.stretches[0].after, zvtest::kFirstStretch);
  EXPECT_EQ(survey.stretches[0].resume, zvtest::kFirstResume);
  EXPECT_EQ(survey.end, zv::rom::WalkEnd::kRegionDone);
  EXPECT_EQ(survey.end_search, zvtest::kZorvanEnd);
}

// The last file's room is not cut off at the region's end: it is measured in the image as a whole,
// first up to following junk and then up to the image's end.
TEST(Survey, GivesTheLastFileTheZerosUpToTheNextWordOrTheImageEnd) {
  RomImage rom = zvtest::make_rom(0, 2);
  const zvsample::Placed last = rom.placed.back();
  const std::uint64_t end = last.header + last.packed_size;
  // Zeros beyond the region's end, then junk: the room reaches the junk.
  std::fill(rom.bytes.begin() + static_cast<std::ptrdiff_t>(end), rom.bytes.begin() + static_cast<std::ptrdiff_t>(end + 40), 0);
  EXPECT_EQ(survey_of(rom.bytes).files.back().room, last.packed_size + 40);
  // Zeros up to the image's end, whose last word is cut short.
  rom.bytes.resize(end + 42);
  // The fill also clears the two bytes after the earlier 40 zeros. 42 bytes are ten whole words
  // and half of one, so a room rounded to words would come out as 40 or 44.
  std::fill(rom.bytes.begin() + static_cast<std::ptrdiff_t>(end), rom.bytes.end(), 0);
  EXPECT_EQ(survey_of(rom.bytes).files.back().room, last.packed_size + 42);
}

TEST(Survey, FindsAFileByItsSearchStartOrItsHeader) {
  const RomImage rom = zvtest::make_rom(0, 3);
  const Survey survey = survey_of(rom.bytes);
  const zvsample::Placed& after_gap = rom.placed[2];  // 64 zero bytes lie between its search start and its header
  // If both offsets were equal, the two lookups below would test the same thing.
  ASSERT_NE(after_gap.search_start, after_gap.header);
  EXPECT_EQ(survey.find(after_gap.search_start), &survey.files[2]);
  EXPECT_EQ(survey.find(after_gap.header), &survey.files[2]);
  // find wants an exact offset, unlike find_by_name, which takes the same header + 4 to mean the
  // following file.
  EXPECT_EQ(survey.find(after_gap.header + 4), nullptr);
}

// The expected results follow one rule: an offset before the region's start finds nothing, any
// other finds the first file whose header lies at or after it. A name made from an old search
// start therefore still leads to its file after the neighbour before it has changed size.
TEST(Survey, FindsTheFileANameMeansInAnyRound) {
  const RomImage rom = zvtest::make_rom(0, 3);
  const Survey survey = survey_of(rom.bytes);
  const auto& files = rom.placed;  // files[2] lies 64 zero bytes after its search start
  const struct {
    std::uint64_t offset;
    const zv::rom::SurveyedFile* found;
  } cases[] = {
      {zvtest::kZorvanStart - 4, nullptr},                // before the region
      {zvtest::kZorvanStart, &survey.files[0]},
      {files[0].header + 4, &survey.files[1]},             // just after the first file's header
      {files[2].search_start - 8, &survey.files[2]},       // a search start moved earlier by a shrunk file
      {files[2].search_start + 32, &survey.files[2]},      // or later by a grown one
      {files[2].header, &survey.files[2]},
      {files[2].header + 4, &survey.files[3]},
      {files.back().header, &survey.files.back()},
      {files.back().header + 4, nullptr},                  // past the last header
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(survey.find_by_name(c.offset, zvtest::kZorvanStart), c.found);
  }
}

TEST(FitIntoRoom, TriesTheSmallestPackingOnlyWhenTheFirstDoesNotFit) {
  const Bytes data(10, 7);
  struct Case {
    const char* label;
    bool given;
    std::size_t first;     // the given file's or the exact packing's size
    std::size_t smallest;  // the smallest packing's size
    std::size_t room;
    zv::rom::Packing packing;
    bool fits;
    bool smallest_tried;
  };
  // When nothing fits, the smaller candidate is reported with fits false: 48 against 44 reports
  // the smallest packing, while a given file of 44 against a repacking of 48 stays the given one.
  const Case cases[] = {
      {"exact fits", false, 40, 36, 40, zv::rom::Packing::kExact, true, false},
      {"only the smallest fits", false, 44, 40, 40, zv::rom::Packing::kSmallest, true, true},
      {"neither fits, smallest reported", false, 48, 44, 40, zv::rom::Packing::kSmallest, false, true},
      {"given fits", true, 40, 36, 40, zv::rom::Packing::kGiven, true, false},
      {"given too large, repacked smallest", true, 52, 40, 40, zv::rom::Packing::kSmallest, true, true},
      {"given smaller than any repacking", true, 44, 48, 40, zv::rom::Packing::kGiven, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Declared inside the loop so that a call in one case does not count for the next.
    bool smallest_tried = false;
    const zv::rom::Packer exact = [&](std::span<const std::uint8_t>) { return Bytes(c.first, 1); };
    const zv::rom::Packer smallest = [&](std::span<const std::uint8_t> d) {
      smallest_tried = true;
      EXPECT_EQ(Bytes(d.begin(), d.end()), data);
      return Bytes(c.smallest, 2);
    };
    const Bytes given(c.first, 3);
    // A null pointer means that no packed file was given, and the exact packer supplies the first
    // candidate instead.
    const zv::rom::Fitting fit = zv::rom::fit_into_room(data, c.given ? &given : nullptr, c.room, exact, smallest);
    EXPECT_EQ(fit.packing, c.packing);
    EXPECT_EQ(fit.fits, c.fits);
    EXPECT_EQ(smallest_tried, c.smallest_tried);
    // Given and exact candidates have the same size in a case, so the fill is what tells them
    // apart.
    const std::uint8_t fill = c.packing == zv::rom::Packing::kSmallest ? 2 : c.given ? 3 : 1;
    EXPECT_EQ(fit.packed, Bytes(c.packing == zv::rom::Packing::kSmallest ? c.smallest : c.first, fill));
  }
}

TEST(PlacePackedFile, WritesAtTheHeaderAndZerosTheRestOfTheOldFile) {
  const RomImage rom = zvtest::make_rom(0, 4);
  const Survey survey = survey_of(rom.bytes);
  const auto& grown = survey.files[1];  // 64 zero bytes of room after it
  const auto& shrunk = survey.files[3];
  const auto& at_stretch = survey.files[rom.at_stretch];
  // 60 bytes more than the old file stay within its 64 bytes of spare room. The content need not
  // be a real packed file, since the bytes are expected in the image unchanged.
  const Bytes big(rom.head[1].packed.size() + 60, 0xA5);
  const Bytes small = zv::pack_bytes(Bytes(100, 'x'));

  Bytes image = rom.bytes;
  EXPECT_EQ(zv::rom::place_packed_file(image, grown, big), big.size());
  EXPECT_EQ(zv::rom::place_packed_file(image, shrunk, small), small.size());
  // At a stretch the return value is the old packed size, not the size of the new file, because
  // the file goes on occupying its old length.
  EXPECT_EQ(zv::rom::place_packed_file(image, at_stretch, small), at_stretch.entry.header.packed_size);
  const auto& last = survey.files.back();  // the walk ends after it, at the region's end
  ASSERT_TRUE(last.ends_region);
  // Placed in a copy of its own, so that the image compared below holds changes to three files and
  // no more.
  Bytes kept = rom.bytes;
  EXPECT_EQ(zv::rom::place_packed_file(kept, last, small), last.entry.header.packed_size);

  // The expected image is built by hand. The grown file covers its old bytes entirely and needs no
  // zeros.
  Bytes expected = rom.bytes;
  std::copy(big.begin(), big.end(), expected.begin() + static_cast<std::ptrdiff_t>(grown.entry.header_offset));
  for (const auto* file : {&shrunk, &at_stretch}) {
    const auto at = static_cast<std::ptrdiff_t>(file->entry.header_offset);
    // The zeros must come before the copy, or they would wipe out the new file. They cover the old
    // packed size, because the room beyond it is zero already.
    std::fill(expected.begin() + at, expected.begin() + at + file->entry.header.packed_size, 0);
    std::copy(small.begin(), small.end(), expected.begin() + at);
  }
  // The file at the stretch says its old size, so that it still ends there.
  const auto stretch_header = static_cast<std::size_t>(at_stretch.entry.header_offset);
  // Reading the header back from the copied file changes its packed_size alone and keeps the other
  // fields of the new file.
  zv::PackedHeader header = zv::PackedHeader::read(expected.data() + stretch_header);
  header.packed_size = at_stretch.entry.header.packed_size;
  header.write(expected.data() + stretch_header);
  EXPECT_TRUE(image == expected);
}

TEST(VerifyInsert, AcceptsACorrectInsertAndNamesEachKindOfFault) {
  const RomImage rom = zvtest::make_rom(0, 5);
  const Survey survey = survey_of(rom.bytes);
  const auto& target = survey.files[1];  // 64 zero bytes of room after it
  Bytes edited = rom.head[1].data;
  // Flipping bits keeps the length, so the edit changes the content and, at most slightly, the
  // packed size.
  edited[10] ^= 0x55;
  const Bytes packed = zv::pack_bytes(edited);
  ASSERT_LE(packed.size(), target.room);
  Bytes good = rom.bytes;
  zv::rom::place_packed_file(good, target, packed);
  // Each entry pairs a header offset with the unpacked data that must come out there, not with the
  // packed bytes.
  const zv::rom::InsertedFile inserted[] = {{target.entry.header_offset, edited}};
  EXPECT_EQ(zv::rom::verify_insert(rom.bytes, good, zorvan(), survey, inserted), std::nullopt);

  struct Case {
    const char* label;
    std::size_t offset;  // a byte changed in the good image
    zv::rom::Mismatch mismatch;
    std::uint64_t reported;
  };
  const std::uint64_t other = survey.files[3].entry.header_offset;  // 8 zero bytes before it
  // The reported offset is the header of the file concerned, not the changed byte. In the last
  // case a padding word becomes non-zero, so the walk stops four bytes before the header it should
  // meet.
  const Case cases[] = {
      {"a byte of the inserted stream", target.entry.header_offset + 20, zv::rom::Mismatch::kInsertedDiffers,
       target.entry.header_offset},
      {"a byte of another file", other + 30, zv::rom::Mismatch::kOtherFileChanged, other},
      {"a zero word before a header", other - 4, zv::rom::Mismatch::kWalkDiffers, other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Every case starts again from the good image, so that faults do not add up and hide one
    // another.
    Bytes bad = good;
    bad[c.offset] ^= 0x01;
    const auto failure = zv::rom::verify_insert(rom.bytes, bad, zorvan(), survey, inserted);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->mismatch, c.mismatch);
    EXPECT_EQ(failure->header_offset, c.reported);
  }
}

TEST(VerifyInsert, RefusesAFileAtAStretchThatNoLongerEndsThere) {
  const RomImage rom = zvtest::make_rom(0, 6);
  const Survey survey = survey_of(rom.bytes);
  const auto& at_stretch = survey.files[rom.at_stretch];
  const Bytes data(64, 'z');
  const Bytes packed = zv::pack_bytes(data);
  Bytes image = rom.bytes;
  zv::rom::place_packed_file(image, at_stretch, packed);
  const zv::rom::InsertedFile inserted[] = {{at_stretch.entry.header_offset, data}};
  // Accepted although the new file is shorter, because place_packed_file left the old packed_size
  // in the header.
  EXPECT_EQ(zv::rom::verify_insert(rom.bytes, image, zorvan(), survey, inserted), std::nullopt);
  // Its own smaller packed_size would send the walk into the stretch's junk.
  zvtest::Bytes words(4);
  // packed_size is the header's first field, four bytes with the highest first: a size of 0x0118
  // would be stored as 00 00 01 18. The two upper bytes can be zero because the size is far below
  // 65536.
  image[at_stretch.entry.header_offset + 3] = static_cast<std::uint8_t>(packed.size());
  image[at_stretch.entry.header_offset + 2] = static_cast<std::uint8_t>(packed.size() >> 8);
  image[at_stretch.entry.header_offset + 1] = 0;
  image[at_stretch.entry.header_offset + 0] = 0;
  const auto failure = zv::rom::verify_insert(rom.bytes, image, zorvan(), survey, inserted);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->mismatch, zv::rom::Mismatch::kWalkDiffers);
}

TEST(DiffImages, NamesTheFilesAndTheRangesThatDiffer) {
  const RomImage rom = zvtest::make_rom(0, 7);
  const Survey survey = survey_of(rom.bytes);
  EXPECT_TRUE(zv::rom::diff_images(rom.bytes, rom.bytes, zorvan()).same());

  Bytes b = rom.bytes;
  b[0x20] ^= 1;                                  // the title
  // The equal byte at 0x1002 splits the change into a range of two bytes at 0x1000 and one of a
  // single byte at 0x1003.
  b[0x1000] ^= 1, b[0x1001] ^= 1, b[0x1003] ^= 1;  // two runs
  // This byte lies inside a file, so it has to show up as a differing file and not among the
  // ranges outside.
  b[survey.files[5].entry.header_offset + 40] ^= 1;
  b[zvtest::kFirstStretch + 100] ^= 1;            // inside a skip stretch: outside every file
  // File 1 grows into its zero room.
  Bytes longer = rom.head[1].data;
  // Random bytes hardly compress: 30 of them add roughly 30 literals and four flag bytes, enough
  // to make the file grow and still less than its 64 spare bytes. The two assertions below check
  // both.
  const Bytes tail = zvtest::sample(zvtest::Kind::kRandom, 30, 9);
  longer.insert(longer.end(), tail.begin(), tail.end());
  const Bytes grown = zv::pack_bytes(longer);
  ASSERT_LE(grown.size(), survey.files[1].room);
  ASSERT_GT(grown.size(), survey.files[1].entry.header.packed_size);
  std::copy(grown.begin(), grown.end(), b.begin() + static_cast<std::ptrdiff_t>(survey.files[1].entry.header_offset));
  // The extra bytes are zero and still count as a difference, reported as a range that starts at
  // the shorter image's size.
  b.resize(b.size() + 6, 0);  // B is longer

  const zv::rom::ImageDifference diff = zv::rom::diff_images(rom.bytes, b, zorvan());
  ASSERT_EQ(diff.files.size(), 2u);
  EXPECT_EQ(diff.files[0].header_offset, survey.files[1].entry.header_offset);
  ASSERT_TRUE(diff.files[0].a && diff.files[0].b);
  EXPECT_EQ(diff.files[0].b->header.packed_size, grown.size());
  EXPECT_EQ(diff.files[1].header_offset, survey.files[5].entry.header_offset);
  // The ranges come in rising order. The bytes file 1 grew into are missing here, because they
  // belong to that file in B.
  const std::vector<zv::rom::ByteRange> expected = {
      {0x20, 1}, {0x1000, 2}, {0x1003, 1}, {zvtest::kFirstStretch + 100, 1}, {rom.bytes.size(), 6}};
  EXPECT_EQ(diff.outside, expected);
}

TEST(DiffImages, TellsAFileFoundInOneWalkOnly) {
  const RomImage rom = zvtest::make_rom(0, 8);
  const Survey survey = survey_of(rom.bytes);
  // File 1 shrinks to make room for a small new file in B behind it.
  Bytes b = rom.bytes;
  const Bytes small = zv::pack_bytes(Bytes(20, 'a'));
  const Bytes extra = zv::pack_bytes(Bytes(5, 'b'));
  const auto& file = survey.files[1];
  zv::rom::place_packed_file(b, file, small);
  // The gap of 8 zero bytes sets the new file's header apart from its search start, which is the
  // end of the shrunken file before it.
  const std::uint64_t extra_at = file.entry.header_offset + small.size() + 8;
  ASSERT_LE(extra_at + extra.size(), file.entry.header_offset + file.room);
  std::copy(extra.begin(), extra.end(), b.begin() + static_cast<std::ptrdiff_t>(extra_at));

  const zv::rom::ImageDifference diff = zv::rom::diff_images(rom.bytes, b, zorvan());
  ASSERT_EQ(diff.files.size(), 2u);
  EXPECT_EQ(diff.files[0].header_offset, file.entry.header_offset);
  EXPECT_EQ(diff.files[1].header_offset, extra_at);
  // A file met in one walk alone has an entry for that image and an empty one for the other.
  EXPECT_FALSE(diff.files[1].a.has_value());
  ASSERT_TRUE(diff.files[1].b.has_value());
  EXPECT_EQ(diff.files[1].b->search_start, file.entry.header_offset + small.size());
  // The bytes zeroed behind the shrunken file lie within its old extent in A, so they count as
  // part of a file even where B has none.
  EXPECT_TRUE(diff.outside.empty());
}

}  // namespace
