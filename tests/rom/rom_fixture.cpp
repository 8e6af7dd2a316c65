/*
 * Builds a test image front to back in memory and notes where each file lands. The head files come
 * first, then the sample maker's files from where the head stops, then junk. One generator is
 * handed from step to step, so a seed fixes the image and reordering the calls would change it.
 */
#include "rom_fixture.hpp"

#include <algorithm>
#include <random>
#include <stdexcept>

#include "packed_file.hpp"
#include "sample_data.hpp"

namespace zvtest {

RomImage make_rom(std::uint32_t boot_crc, unsigned seed, const std::vector<std::uint32_t>& gaps,
                  const HeadPacker& packer) {
  std::mt19937 rng(seed);
  RomImage rom;
  rom.bytes = zvsample::blank_image(0x58, kZorvanEnd + 0x2000);
  zvsample::forge_boot_code(rom.bytes, boot_crc, rng);
  zvsample::fill_junk(rom.bytes, 0x1000, kZorvanStart, rng);

  // These part where there is a gap: search_start is the end of the file before, position the next
  // header. After file 1 they differ by 64.
  std::uint32_t search_start = kZorvanStart;
  std::uint32_t position = kZorvanStart;
  for (std::size_t i = 0; i < gaps.size(); ++i) {
    const Kind kind = i % 2 == 0 ? Kind::kText : Kind::kBinary;
    HeadFile file{position, sample(kind, 3000 + 700 * i, seed + static_cast<unsigned>(i)), {}, gaps[i]};
    file.packed = packer ? packer(file.data) : zv::pack_bytes(file.data);
    rom.placed.push_back({search_start, position, static_cast<std::uint32_t>(file.packed.size())});
    search_start = zvsample::put(rom.bytes, position, file.packed);
    position = search_start + gaps[i];
    rom.head.push_back(std::move(file));
  }
  // The next search starts after the last gap, so the first sample file's
  // search start is the last head file's end.
  if (!gaps.empty() && gaps.back() != 0) {
    throw std::invalid_argument("make_rom: the last head file must have no gap after it");
  }
  const auto rest = zvsample::fill_region(rom.bytes, position, kZorvanEnd, rng);
  rom.placed.insert(rom.placed.end(), rest.begin(), rest.end());
  zvsample::fill_junk(rom.bytes, kZorvanEnd, rom.bytes.size(), rng);
  for (std::size_t i = 0; i < rom.placed.size(); ++i) {
    if (rom.placed[i].header + rom.placed[i].packed_size == kFirstStretch) rom.at_stretch = i;
  }
  // Index 0 doubles as "none found", so the first file can never be the one at the stretch.
  if (rom.at_stretch == 0) throw std::logic_error("make_rom: no file ends at the first stretch");
  return rom;
}

Bytes swapped(const Bytes& native, std::size_t unit) {
  Bytes out = native;
  // A tail shorter than a unit stays as it is, and a unit of 1 changes nothing.
  for (std::size_t i = 0; i + unit <= out.size(); i += unit) std::reverse(out.begin() + static_cast<std::ptrdiff_t>(i),
                                                                          out.begin() + static_cast<std::ptrdiff_t>(i + unit));
  return out;
}

}  // namespace zvtest
