// Synthetic Zorvan images for zvrom's tests: a few packed files at the head of
// the region, packed from known data by zvpack's encoder with chosen zero gaps
// after them, then the sample maker's files up to the region end (one of them
// ending exactly where the first skip stretch begins), junk around the region,
// and boot code forged to a chosen boot chip.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "bytes.hpp"
#include "sample_image.hpp"

namespace zvtest {

inline constexpr std::uint32_t kZorvanStart = 0x2E2540;
inline constexpr std::uint32_t kZorvanEnd = 0x657F14;
inline constexpr std::uint32_t kFirstStretch = 0x3199F4;  // a file ends here; the walk resumes at 0x31C290
inline constexpr std::uint32_t kFirstResume = 0x31C290;

struct HeadFile {
  std::uint32_t header;
  Bytes data;    // what it expands to
  Bytes packed;  // as stored
  std::uint32_t gap_after;  // zero bytes after it
};

struct RomImage {
  Bytes bytes;
  std::vector<HeadFile> head;             // the files packed from known data
  std::vector<zvsample::Placed> placed;   // every file of the walk, head files included
  std::size_t at_stretch = 0;             // the index in `placed` of the file ending at 0x3199F4
};

// Packs data into a whole packed file.
using HeadPacker = std::function<Bytes(const Bytes&)>;

// The zero gaps after the head files: `gaps[i]` after file i. The head files
// are packed by `packer`, zvpack's encoder when none is given.
RomImage make_rom(std::uint32_t boot_crc, unsigned seed, const std::vector<std::uint32_t>& gaps = {0, 64, 8, 0},
                  const HeadPacker& packer = {});

// `native` in v64 or n64 order, by hand: each half-word or word reversed.
Bytes swapped(const Bytes& native, std::size_t unit);

}  // namespace zvtest
