// A plain model of the walk over a region, word by word on the image's bytes,
// and the comparison of the ROM layer's walk with it: the oracle that the
// walk's unit test and its fuzz target share. Everything runs in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "rom.hpp"

namespace zvtest {

struct ModelFile {
  std::uint32_t search_start = 0;
  std::uint64_t header_offset = 0;
  std::uint32_t next_search = 0;  // past the file, after the skip table
  zv::PackedHeader header;        // the image's 12 bytes there, 0 past its end
  std::vector<std::uint8_t> raw;  // the image's bytes from the header: packed_size, or to the end
};

struct ModelWalk {
  std::vector<ModelFile> files;
  zv::rom::WalkEnd end = zv::rom::WalkEnd::kRegionDone;
  std::uint32_t last_search_start = 0;  // the search start when the walk ended
};

// From each search start below `region_end`, 4-byte words until one is not
// zero (a word cut by the image's end counts with zeros for its missing
// bytes); that word is the file's size; the skip table of the sample images.
ModelWalk model_walk(std::span<const std::uint8_t> image, std::uint32_t region_start,
                     std::uint32_t region_end);

// The image handed out in pieces whose sizes cycle through 1, 2, 3, 7, 64 and
// 5 bytes from wherever a read starts, so that a reader that mishandles a
// piece's edge shows it on small images.
class ChunkedImage final : public zv::rom::ImageSource {
 public:
  explicit ChunkedImage(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::span<const std::uint8_t> read_at(std::uint64_t position) override;

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t turn_ = 0;
};

// Walks `source`, which holds `image`, over the region and compares every
// entry, the bytes read for each file (the raw copy), their decoding (with
// the literal decoder model as the oracle, up to `output_cap` bytes of each)
// and the way the walk ended with the model. Empty when all agree; otherwise
// what differed first.
std::string compare_walk_with_model(std::span<const std::uint8_t> image,
                                    zv::rom::ImageSource& source, std::uint32_t region_start,
                                    std::uint32_t region_end,
                                    std::size_t output_cap = std::size_t{1} << 20);

}  // namespace zvtest
