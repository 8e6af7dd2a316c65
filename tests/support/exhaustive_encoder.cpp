/*
 * Encodes data as groups of eight items, each a literal byte or a two-byte reference to earlier
 * bytes. The data is first placed behind a run of zeros, so positions count from the start of that
 * staging buffer and early items can refer to the zeros. ZVpress_exhaustive calls search_window at
 * each item's position, and exhaustive_match runs the same search for a single one.
 */
#include "exhaustive_encoder.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "format.hpp"

namespace zvtest {

std::uint32_t chewy(const std::uint8_t* search, std::uint32_t searchx, const std::uint8_t* table,
                    std::uint32_t tablex) {
  for (std::uint32_t x = 0; x < tablex; ++x) {
    std::uint32_t locate = 0;
    while (locate < searchx && search[locate] == table[x + locate]) ++locate;
    if (locate == searchx) return x;
  }
  return kNoMatch;
}

namespace {

std::vector<std::uint8_t> staging_of(std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> staging(data.begin(), data.end());
  staging.insert(staging.begin(), zv::kPrefill, 0);
  return staging;
}

// Tries the lengths from the longest lookahead down to 3, each through chewy
// over the whole window: the first length found wins, at its lowest index.
ExhaustiveMatch search_window(const std::vector<std::uint8_t>& staging, std::uint32_t current) {
  const auto end = static_cast<std::uint32_t>(staging.size());
  if (current >= end) return {};
  std::array<std::uint8_t, zv::kMaxMatch> search{};
  std::array<std::uint8_t, zv::kMaxWindow + zv::kMaxMatch + 1> alias{};
  std::uint32_t searchx = std::min(zv::kMaxMatch, end - current);
  std::memcpy(search.data(), staging.data() + current, searchx);
  const std::uint32_t size = std::min(current, zv::kMaxWindow);
  // Takes the window and searchx - 1 bytes from current on, as far as chewy reads for its last
  // index. A match may therefore run on into the bytes being encoded.
  std::memcpy(alias.data(), staging.data() + (current - size), size + searchx - 1);
  std::uint32_t hit = kNoMatch;
  while (searchx > 2) {
    hit = chewy(search.data(), searchx, alias.data(), size);
    if (hit <= 0x7FFF) return {searchx, current - size + hit};
    --searchx;
  }
  return {};
}

}  // namespace

ExhaustiveMatch exhaustive_match(std::span<const std::uint8_t> data, std::uint32_t position) {
  return search_window(staging_of(data), position);
}

std::uint32_t ZVpress_exhaustive(std::span<const std::uint8_t> data, zv::Sink& out) {
  const std::vector<std::uint8_t> staging = staging_of(data);
  const auto end = static_cast<std::uint32_t>(staging.size());
  std::array<std::uint8_t, 2 * zv::kItemsPerGroup> value{};
  std::uint32_t current = zv::kPrefill;
  while (current < end) {
    // An item's flag bit enters at bit 7 and moves down with every later
    // item of the group, trailing items included.
    std::uint8_t bitflag = 0;
    std::size_t valuex = 0;
    for (std::uint32_t x = 0; x < zv::kItemsPerGroup; ++x) {
      bitflag = static_cast<std::uint8_t>(bitflag >> 1);
      if (current == end) continue;
      const ExhaustiveMatch match = search_window(staging, current);
      if (match.length >= zv::kMinMatch) {
        const std::uint32_t p = match.position;
        value[valuex++] = static_cast<std::uint8_t>(p);
        // Only the low 12 bits of the position are kept: p = 0x1234 with length 5 gives the bytes
        // 34 22. The second holds position bits 8 to 11 above and the length less 3 below.
        value[valuex++] =
            static_cast<std::uint8_t>(((p >> 4) & 0xF0) + (match.length - zv::kMinMatch));
        current += match.length;
      } else {
        // A set bit marks a literal. In a group of just one, seven later shifts bring the flag to
        // 0x01.
        bitflag = static_cast<std::uint8_t>(bitflag + 0x80);
        value[valuex++] = staging[current];
        ++current;
      }
    }
    // The flag byte precedes its items but is known only after all eight, which is why they wait
    // in value.
    out.put(bitflag);
    out.write(value.data(), valuex);
  }
  return current;
}

}  // namespace zvtest
