// The hashes that sort window positions into chains, and the 32-bit stamps
// the chains keep positions as; not part of the core's interface.
#pragma once

#include <cstdint>
#include <cstring>

#include "format.hpp"
#include "window_view.hpp"

namespace zv::detail {

// Chains per index: 65536 for the 3-byte prefixes, which every search asks
// first, so that on data without repeats most searches find an empty chain
// and end at once; 16384 for the longer ones, which keeps their tables in
// the cache.
template <std::uint32_t Length>
inline constexpr unsigned kHashBits = Length == kMinMatch ? 16 : 14;

// Hash of the first `Length` bytes at `p` (3 to 16).
template <std::uint32_t Length>
std::uint32_t hash_prefix(const std::uint8_t* p) {
  static_assert(Length >= 3 && Length <= 16);
  constexpr std::uint64_t kLowMask = Length >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * Length)) - 1;
  std::uint64_t mixed = (load64(p) & kLowMask) * 0x9E3779B97F4A7C15u;
  if constexpr (Length > 8) {
    constexpr std::uint64_t kHighMask = (std::uint64_t{1} << (8 * (Length - 8))) - 1;
    mixed ^= (load64(p + 8) & (Length == 16 ? ~std::uint64_t{0} : kHighMask)) * 0xC2B2AE3D27D4EB4Fu;
  }
  return static_cast<std::uint32_t>(mixed >> (64 - kHashBits<Length>));
}

// Positions in the chains are kept as 32-bit stamps, modulo 2^32: the age of
// a stamp, how far it lies behind a position, is exact while the true age is
// below 2^32. A chain that has never held an entry holds a stamp that reads as
// far out of the window; every 2^30 positions a sweep renews those marks for
// the chains that have left the window, so that no stamp ever grows old enough
// to read as recent again, whatever the length of the data. (16-bit stamps,
// swept every 16384 positions, halve the tables but cost more in the sweeps
// and the conversions than they save in cache misses.)
using Stamp = std::uint32_t;
inline constexpr std::uint32_t kSweepInterval = std::uint32_t{1} << 30;

inline Stamp stamp_of(std::uint32_t position) { return static_cast<Stamp>(position); }
// How far the stamp `s` lies behind `now`.
inline std::uint32_t age(Stamp s, std::uint32_t now) { return static_cast<Stamp>(stamp_of(now) - s); }
// The position of the stamp `s`, which lies behind `now`.
inline std::uint32_t position_of(Stamp s, std::uint32_t now) { return now - age(s, now); }
// A stamp that reads as out of the window from `now` until the next sweep.
inline Stamp empty_stamp(std::uint32_t now) { return stamp_of(now + 2 * kSweepInterval); }

}  // namespace zv::detail
