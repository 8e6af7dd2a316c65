// The step of the smallest-output parser's shortest-path search that gives a
// position its best way in, shared by the search itself and the threads that
// run it ahead over their regions (ParallelMatchTree).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "format.hpp"

namespace zv::detail {

inline constexpr std::uint32_t kLiteralBits = 9;
inline constexpr std::uint32_t kReferenceBits = 17;

// A position's best way in: the least total (in bits) of a parse from the
// start up to it, times 32, plus the length of that parse's last item (1 for
// a literal). The smaller word wins, so of two ways in with the same total the
// one whose last item is shorter, which starts later, wins. 64 bits hold the
// total of any data a packed file can hold.
using Way = std::uint64_t;
inline constexpr unsigned kStepBits = 5;
inline constexpr Way kStepMask = (Way{1} << kStepBits) - 1;

constexpr Way way(std::uint64_t total, std::uint32_t step) { return total << kStepBits | step; }
constexpr std::uint64_t total_of(Way w) { return w >> kStepBits; }
constexpr std::uint32_t step_of(Way w) { return static_cast<std::uint32_t>(w & kStepMask); }

// The positions whose references can reach the next position: those at
// least 3 before it whose longest match reaches it. Where a match is longest
// the one after holds at least the rest of it, so the positions' reaches grow
// with the positions; one that is no cheaper than a later one can never beat
// it again, since the later one reaches as far and wins ties by starting
// later. What stays is in order of position and of total: the first is the
// best, and it leaves first.
class Reaching {
 public:
  struct Entry {
    std::uint32_t position;
    std::uint32_t reach;  // one past the last byte its longest match covers
    std::uint64_t total;
  };

  void clear() { first_ = last_ = 0; }

  void add(const Entry& entry) {
    while (last_ > first_ && entries_[(last_ - 1) % kSize].total >= entry.total) --last_;
    entries_[last_++ % kSize] = entry;
  }

  // The best entry whose reach covers `position`, or none.
  const Entry* best_for(std::uint32_t position) {
    while (first_ < last_ && entries_[first_ % kSize].reach < position) ++first_;
    return first_ < last_ ? &entries_[first_ % kSize] : nullptr;
  }

  // The same positions with every total `by` more (by may be negative, the
  // totals stay whole).
  void shift_totals(std::int64_t by) {
    for (std::uint32_t i = first_; i < last_; ++i) entries_[i % kSize].total += static_cast<std::uint64_t>(by);
  }

 private:
  // Held at most: the 16 positions 3 to 18 before the next one, and one
  // that stopped reaching at the last position; a power of 2 above that.
  static constexpr std::uint32_t kSize = 32;
  std::array<Entry, kSize> entries_{};
  std::uint32_t first_ = 0;
  std::uint32_t last_ = 0;
};

// The best way into `position`, at index i of `ways` (i >= 1), from the
// literal before it and the best reference that reaches it; the position 3
// before it begins to reach. `longest_at(j)` is the length of the longest
// match at index j (0 for none). The ways may be held in 32 bits where the
// totals stay below 2^27 (over a region's 66 Ki positions, which total 600 Ki
// bits at most, from 0 at its first).
template <class StoredWay, class LongestAt>
StoredWay way_in(std::uint32_t position, std::size_t i, const StoredWay* ways, const LongestAt& longest_at,
                 Reaching& reaching) {
  if (i >= kMinMatch) {
    const std::uint32_t longest = longest_at(i - kMinMatch);
    if (longest > 0) {
      reaching.add({position - kMinMatch, position - kMinMatch + longest, total_of(ways[i - kMinMatch])});
    }
  }
  Way best = way(total_of(ways[i - 1]) + kLiteralBits, 1);
  if (const Reaching::Entry* from = reaching.best_for(position)) {
    best = std::min(best, way(from->total + kReferenceBits, position - from->position));
  }
  return static_cast<StoredWay>(best);
}

}  // namespace zv::detail
