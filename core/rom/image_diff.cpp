/*
 * Compares two images in two passes. The first surveys both and steps through their file lists
 * together, pairing files by header offset and keeping the pairs that differ or lack a side. The
 * second compares the bytes in the gaps between packed files, where a stretch counts as packed if
 * either walk found a file there. A changed file is thus reported once, as a file, and not again
 * as loose bytes.
 */
#include "image_diff.hpp"

#include <algorithm>

namespace zv::rom {

namespace {

// The extents of the packed files of both walks, sorted and merged.
std::vector<ByteRange> packed_extents(const Survey& a, const Survey& b) {
  std::vector<ByteRange> extents;
  for (const Survey* survey : {&a, &b}) {
    for (const SurveyedFile& file : survey->files) {
      extents.push_back({file.entry.header_offset, file.entry.header.packed_size});
    }
  }
  // The merge below looks only at the last merged extent, which is enough only when the starts
  // ascend.
  std::sort(extents.begin(), extents.end(),
            [](const ByteRange& x, const ByteRange& y) { return x.start < y.start; });
  std::vector<ByteRange> merged;
  for (const ByteRange& extent : extents) {
    if (!merged.empty() && extent.start <= merged.back().start + merged.back().length) {
      // The larger end is taken because an extent may lie inside the previous one. {0x100, 0x40}
      // and {0x120, 0x40} become {0x100, 0x60}; extents that merely touch are joined too.
      const std::uint64_t end = std::max(merged.back().start + merged.back().length, extent.start + extent.length);
      merged.back().length = end - merged.back().start;
    } else {
      merged.push_back(extent);
    }
  }
  return merged;
}

// Appends the runs of differing bytes in [from, to); a byte beyond either
// image's end differs.
void add_differing_runs(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, std::uint64_t from,
                        std::uint64_t to, std::vector<ByteRange>& runs) {
  // Only below this offset do both images have bytes, so the loop never reads past either.
  const std::uint64_t common = std::min<std::uint64_t>({a.size(), b.size(), to});
  std::uint64_t i = from;
  while (i < common) {
    const auto start = std::mismatch(a.begin() + static_cast<std::ptrdiff_t>(i),
                                     a.begin() + static_cast<std::ptrdiff_t>(common),
                                     b.begin() + static_cast<std::ptrdiff_t>(i));
    i = static_cast<std::uint64_t>(start.first - a.begin());
    if (i == common) break;
    std::uint64_t end = i;
    while (end < common && a[end] != b[end]) ++end;
    runs.push_back({i, end - i});
    i = end;
  }
  // The range may begin past the shorter image's end, and then nothing before `from` may be
  // reported.
  const std::uint64_t beyond = std::max(from, common);
  if (to > beyond) {
    // Past the shorter image's end everything differs; extend a run that reaches it.
    if (!runs.empty() && runs.back().start + runs.back().length == beyond) {
      runs.back().length += to - beyond;
    } else {
      runs.push_back({beyond, to - beyond});
    }
  }
}

}  // namespace

ImageDifference diff_images(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                            const Profile& profile) {
  ImageDifference diff;
  MemoryImage a_image(a);
  MemoryImage b_image(b);
  diff.a_survey = survey_region(a_image, profile);
  diff.b_survey = survey_region(b_image, profile);

  // Both walks in header order, merged by offset.
  const auto& af = diff.a_survey.files;
  const auto& bf = diff.b_survey.files;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < af.size() || j < bf.size()) {
    // A finished walk gives the largest offset, so the other one is always the minimum. With files
    // at 0x1000 in a and 0x1200 in b, the first round takes only a's, and b's waits.
    const std::uint64_t a_at = i < af.size() ? af[i].entry.header_offset : UINT64_MAX;
    const std::uint64_t b_at = j < bf.size() ? bf[j].entry.header_offset : UINT64_MAX;
    FileDifference file{std::min(a_at, b_at), std::nullopt, std::nullopt};
    if (a_at == file.header_offset) file.a = af[i++].entry;
    if (b_at == file.header_offset) file.b = bf[j++].entry;
    // The tests for a lacking side come first because the rest dereferences both.
    if (!file.a || !file.b || !std::ranges::equal(stored_bytes(a, *file.a), stored_bytes(b, *file.b)) ||
        file.a->header.packed_size != file.b->header.packed_size) {
      diff.files.push_back(file);
    }
  }

  const std::uint64_t size = std::max(a.size(), b.size());
  std::uint64_t from = 0;
  for (const ByteRange& extent : packed_extents(diff.a_survey, diff.b_survey)) {
    // `from` is where the last packed extent ended. An extent may start beyond both images, hence
    // the cut at `size`.
    if (extent.start > from) add_differing_runs(a, b, from, std::min(extent.start, size), diff.outside);
    from = std::max(from, extent.start + extent.length);
  }
  if (from < size) add_differing_runs(a, b, from, size, diff.outside);
  return diff;
}

}  // namespace zv::rom
