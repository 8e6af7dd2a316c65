// The ROM layer's walk on arbitrary small images, with the region moved to the
// image's start: every entry, the bytes read for every file, their decoding
// and the way the walk ends are compared with the plain model of the walk
// that the unit test uses. All in memory: whole and in awkward pieces. Each
// decoding is compared over its first 64 KiB, which keeps the runs fast.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "rom.hpp"
#include "walk_model.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const zvfuzz::Bytes image(data, data + size);
  // The region ends three quarters in, so walks that pass its end and walks
  // that run into the image's end both occur.
  const auto region_end = static_cast<std::uint32_t>(size * 3 / 4);
  constexpr std::size_t kOutputCap = std::size_t{1} << 16;

  zv::rom::MemoryImage whole(image);
  std::string differs = zvtest::compare_walk_with_model(image, whole, 0, region_end, kOutputCap);
  if (!differs.empty()) zvfuzz::mismatch(("in memory: " + differs).c_str());

  zvtest::ChunkedImage pieces(image);
  differs = zvtest::compare_walk_with_model(image, pieces, 0, region_end, kOutputCap);
  if (!differs.empty()) zvfuzz::mismatch(("in pieces: " + differs).c_str());
  return 0;
}
