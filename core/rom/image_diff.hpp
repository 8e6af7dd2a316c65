// What differs between two images of one game (native order, in memory): the
// packed files of the region, matched by header offset, and the bytes that
// lie outside every packed file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "survey.hpp"

namespace zv::rom {

struct FileDifference {
  std::uint64_t header_offset = 0;
  std::optional<PackedEntry> a;  // nullopt: the walk of that image has no file here
  std::optional<PackedEntry> b;
};

struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t length = 0;
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

struct ImageDifference {
  std::vector<FileDifference> files;  // in offset order
  // The runs of differing bytes outside the packed files of both walks; bytes
  // beyond the shorter image's end differ.
  std::vector<ByteRange> outside;
  Survey a_survey;
  Survey b_survey;

  bool same() const { return files.empty() && outside.empty(); }
};

ImageDifference diff_images(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                            const Profile& profile);

}  // namespace zv::rom
