/*
 * Walks a game's region once to list its packed files, then measures the room each has, and looks
 * files up in that list. The rooms take a second pass because a file's room ends at the next
 * header, which the walk has not reached when it records the file. The lookups return pointers
 * into files, so they last only while that vector is unchanged.
 */
#include "survey.hpp"

#include <algorithm>
#include <iterator>
#include <limits>

namespace zv::rom {

namespace {

// Where the first non-zero word at or after `from` lies, or the image's end:
// the header the walk would meet next from there.
std::uint64_t next_non_zero_word(ImageSource& image, std::uint64_t from) {
  if (from >= image.size()) return image.size();
  // Only one next() is taken, so the region end is set as high as it goes and the size of the file
  // found does not matter.
  RegionWalk probe(image, static_cast<std::uint32_t>(from), std::numeric_limits<std::uint32_t>::max());
  const std::optional<PackedEntry> found = probe.next();
  return found ? found->header_offset : image.size();
}

}  // namespace

const SurveyedFile* Survey::find(std::uint64_t offset) const {
  for (const SurveyedFile& file : files) {
    if (file.entry.search_start == offset || file.entry.header_offset == offset) return &file;
  }
  return nullptr;
}

const SurveyedFile* Survey::find_by_name(std::uint64_t search_start, std::uint32_t region_start) const {
  // The binary search relies on files being in rising header order, as the walk adds them. With
  // headers at 0x1000 and 0x2000, offsets 0x1001 to 0x2000 mean the second file, and 0x2001 means
  // none.
  const auto at_or_after = std::lower_bound(
      files.begin(), files.end(), search_start,
      [](const SurveyedFile& file, std::uint64_t offset) { return file.entry.header_offset < offset; });
  if (at_or_after == files.end()) return nullptr;
  if (at_or_after == files.begin() ? search_start < region_start
                                   : search_start <= std::prev(at_or_after)->entry.header_offset) {
    return nullptr;
  }
  return &*at_or_after;
}

std::span<const std::uint8_t> stored_bytes(std::span<const std::uint8_t> image, const PackedEntry& entry) {
  // Clamping the start as well keeps end - start from going below zero; a header past the image
  // gives an empty span.
  const std::uint64_t start = std::min<std::uint64_t>(entry.header_offset, image.size());
  const std::uint64_t end = std::min<std::uint64_t>(entry.header_offset + entry.header.packed_size, image.size());
  return image.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

Survey survey_region(ImageSource& image, const Profile& profile) {
  Survey survey;
  RegionWalk walk(image, profile);
  while (const std::optional<PackedEntry> entry = walk.next()) {
    SurveyedFile file{*entry, entry->header.packed_size, false, false};
    // Cut to 32 bits like next_search, so the two differ only when the skip table moved the
    // search.
    const auto end = static_cast<std::uint32_t>(file.end());
    if (!entry->runs_past_end && entry->next_search != end) {
      file.ends_at_skip = true;
      survey.stretches.push_back({end, entry->next_search});
    }
    file.ends_region = !entry->runs_past_end && entry->next_search >= profile.region_end;
    survey.files.push_back(file);
  }
  survey.end = walk.end().value_or(WalkEnd::kRegionDone);
  survey.end_search = walk.search_start();

  for (std::size_t i = 0; i < survey.files.size(); ++i) {
    SurveyedFile& file = survey.files[i];
    if (file.ends_at_skip || file.entry.runs_past_end) continue;
    // The next file's search starts where this one ends, so its header is
    // the next non-zero word; past the last file, the image is asked.
    const std::uint64_t next_header = i + 1 < survey.files.size()
                                          ? survey.files[i + 1].entry.header_offset
                                          : next_non_zero_word(image, file.end());
    // For a header at 0x1000 with packed_size 0x1F4 and the next header at 0x1200, the room is
    // 0x200: the file and 12 zero bytes.
    file.room = next_header - file.entry.header_offset;
  }
  return survey;
}

}  // namespace zv::rom
