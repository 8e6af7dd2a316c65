// The image that zvrom's benchmarks edit: a Zorvan V2 image whose first
// region files are packed by the exact encoder (text and binary data in turns,
// 64 bytes apart), the rest of the region filled as the sample maker fills it,
// with checksums that are right.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "checksum.hpp"
#include "packed_file.hpp"
#include "rom.hpp"
#include "sample_data.hpp"
#include "sample_image.hpp"

namespace zvbench {

struct HeadFilesImage {
  std::vector<std::uint8_t> image;
  std::vector<std::uint32_t> starts;         // the head files' header offsets
  std::vector<std::uint32_t> search_starts;  // where the walk begins to seek each: just past the file before
};

inline HeadFilesImage make_head_files_image(std::mt19937& rng, std::size_t size, std::size_t head_files) {
  const zv::rom::Profile& profile = zv::rom::profile_of(zv::rom::Game::kZorvanV2);
  HeadFilesImage made;
  std::vector<std::uint8_t>& image = made.image;
  image = zvsample::blank_image(0x5A, size);
  zvsample::forge_boot_code(image, zvsample::kBootCrc6102, rng);
  zvsample::fill_junk(image, 0x1000, profile.region_start, rng);
  std::uint32_t position = profile.region_start;
  for (std::size_t i = 0; i < head_files; ++i) {
    const auto kind = i % 2 == 0 ? zvtest::Kind::kText : zvtest::Kind::kBinary;
    const auto packed = zv::pack_bytes(zvtest::sample(kind, 8000 + 600 * i, static_cast<std::uint32_t>(i)));
    made.search_starts.push_back(i == 0 ? position : position - 64);
    made.starts.push_back(position);
    position = zvsample::put(image, position, packed) + 64;
  }
  position -= 64;
  zvsample::fill_region(image, position, profile.region_end, rng);
  zvsample::fill_junk(image, profile.region_end, image.size(), rng);
  if (const auto sums = zv::compute_checksums(image, zv::detect_boot_chip(image))) zv::store_checksums(image, *sums);
  return made;
}

}  // namespace zvbench
