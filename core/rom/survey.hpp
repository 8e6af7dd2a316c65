// The packed files of a game's region as the walk meets them, each with the
// room that a new packed file may take in its place, and the stretches the
// walk passed over.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "rom.hpp"

namespace zv::rom {

struct SurveyedFile {
  PackedEntry entry;
  // The bytes from the header on that a new packed file may take: the file's
  // own bytes and the zero bytes after them up to the next non-zero word (or
  // the image's end). A file that ends where a skip stretch begins must end
  // there again, so its room is its own size; so is that of a file that runs
  // past the image's end.
  std::uint64_t room = 0;
  bool ends_at_skip = false;
  // The walk ends after it because its end reaches the region's end: a new
  // packed file in its place must reach that far again, or the walk would
  // read on into what follows the region.
  bool ends_region = false;

  std::uint64_t end() const { return entry.header_offset + entry.header.packed_size; }
};

struct Survey {
  std::vector<SurveyedFile> files;
  std::vector<SkipEntry> stretches;  // the stretches passed over, in walk order
  WalkEnd end = WalkEnd::kRegionDone;
  std::uint32_t end_search = 0;      // the search start when the walk ended

  // The file whose search start or header offset is `offset`, or nullptr.
  const SurveyedFile* find(std::uint64_t offset) const;

  // The file that a name made by zvextract from `search_start` means, in
  // this image or in any image made from that one by inserting files: the
  // first file whose header lies at or after the offset, as long as the
  // offset lies after the header of the file before it (a name reaches no
  // further than one file; headers never move, search starts may). The first
  // file takes offsets from `region_start` on. nullptr when none.
  const SurveyedFile* find_by_name(std::uint64_t search_start, std::uint32_t region_start) const;
};

Survey survey_region(ImageSource& image, const Profile& profile);

// The bytes of the packed file `entry` in `image` (native order, in memory):
// packed_size bytes from its header on, or up to the image's end.
std::span<const std::uint8_t> stored_bytes(std::span<const std::uint8_t> image, const PackedEntry& entry);

}  // namespace zv::rom
