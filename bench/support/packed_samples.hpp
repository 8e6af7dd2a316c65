// Well-formed packed files made straight as token streams, for the decoder's
// benchmarks: fast to make at any size, and each kind stresses one path.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "format.hpp"

namespace zvbench {

using Bytes = std::vector<std::uint8_t>;

enum class PackedKind {
  kMixed,     // half literals, half references of every length and distance
  kLiterals,  // literals only: the output is as large as the stream
  kRuns,      // references of 18 bytes at distances 1 to 17: overlapping copies
  kFar,       // references of 18 bytes at distances of 18 and more
};

inline std::string kind_name(PackedKind kind) {
  switch (kind) {
    case PackedKind::kMixed: return "mixed";
    case PackedKind::kLiterals: return "literals";
    case PackedKind::kRuns: return "runs";
    case PackedKind::kFar: return "far";
  }
  return "?";
}

inline Bytes packed_sample(PackedKind kind, std::uint32_t expanded_size, std::uint32_t seed = 42) {
  std::mt19937 engine(seed);
  auto rng = [&engine] { return static_cast<std::uint32_t>(engine()); };
  Bytes stream;
  stream.reserve(expanded_size / 2 + 64);
  std::uint32_t produced = 0;
  while (produced < expanded_size) {
    const std::size_t flag_at = stream.size();
    stream.push_back(0);
    std::uint8_t flags = 0;
    for (unsigned item = 0; item < zv::kItemsPerGroup && produced < expanded_size; ++item) {
      const std::uint32_t left = expanded_size - produced;
      const bool literal = left < zv::kMinMatch || kind == PackedKind::kLiterals ||
                           (kind == PackedKind::kMixed && rng() % 2 == 0) ||
                           (kind != PackedKind::kMixed && produced < 64);
      if (literal) {
        flags = static_cast<std::uint8_t>(flags | (1u << item));
        stream.push_back(static_cast<std::uint8_t>(kind == PackedKind::kMixed ? 'a' + rng() % 26 : rng()));
        ++produced;
        continue;
      }
      std::uint32_t length = zv::kMaxMatch;
      std::uint32_t distance = 0;
      switch (kind) {
        case PackedKind::kRuns: distance = 1 + rng() % 17; break;
        case PackedKind::kFar: distance = 18 + rng() % (std::min<std::uint32_t>(produced, 4095) - 17); break;
        default:
          length = zv::kMinMatch + rng() % 16;
          distance = 1 + rng() % 4095;
      }
      length = std::min(length, left);
      const std::uint32_t ring = (zv::kPrefill + produced - distance) & zv::kRingMask;
      stream.push_back(static_cast<std::uint8_t>(ring));
      stream.push_back(static_cast<std::uint8_t>(((ring >> 4) & 0xF0) | (length - zv::kMinMatch)));
      produced += length;
    }
    stream[flag_at] = flags;
  }
  Bytes packed(zv::kHeaderSize + stream.size());
  zv::PackedHeader header;
  header.tail_size = static_cast<std::uint32_t>(stream.size() + 4);
  header.expanded_size = expanded_size;
  std::memcpy(packed.data() + zv::kHeaderSize, stream.data(), stream.size());
  while (packed.size() % 4) packed.push_back(packed.back());
  header.packed_size = static_cast<std::uint32_t>(packed.size());
  header.write(packed.data());
  return packed;
}

}  // namespace zvbench
