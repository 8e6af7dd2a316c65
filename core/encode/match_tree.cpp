#include "match_tree.hpp"

#include "window_view.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace zv {

namespace {

using detail::common_prefix;
using detail::load64;

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// The trees hold the positions whose first five bytes exist; runs of three
// and four bytes are sought in the chains. Four bytes gave trees so large on
// text and small alphabets that walking them cost more than a second chain.
constexpr std::uint32_t kTreePrefix = 5;
constexpr std::uint32_t kChainCount = kTreePrefix - kMinMatch;
static_assert(kChainCount == 2, "runs of three and four are sought in chains");
constexpr unsigned kTreeBits = 14;
constexpr unsigned kChainBits = 13;
constexpr std::uint32_t kRootAhead = 4;

// The first `count` bytes at `p` (3 to 5), hashed to `bits` bits.
std::uint32_t hash_bytes(const std::uint8_t* p, std::uint32_t count, unsigned bits) {
  const std::uint64_t value = load64(p) & ((std::uint64_t{1} << (8 * count)) - 1);
  return static_cast<std::uint32_t>((value * 0x9E3779B97F4A7C15u) >> (64 - bits));
}

std::size_t slot_of(std::uint32_t position) { return position & kRingMask; }

// The chains of each length lie one after the other: their newest positions
// by hash, and for every position the next older one of its chain.
std::size_t newest_slot(const std::uint8_t* p, std::uint32_t length) {
  return (std::size_t{length - kMinMatch} << kChainBits) + hash_bytes(p, length, kChainBits);
}
std::size_t older_slot(std::uint32_t position, std::uint32_t length) {
  return std::size_t{length - kMinMatch} * kRingSize + slot_of(position);
}

}  // namespace

MatchTree::MatchTree(Source& data)
    : window_(data),
      roots_(std::size_t{1} << kTreeBits, kNone),
      below_(2 * kRingSize, kNone),
      newest_(kChainCount << kChainBits, kNone),
      older_(kChainCount * kRingSize, kNone) {}

// The prefill's positions are sources from the start.
void MatchTree::add_up_to(std::uint32_t position) {
  while (added_ < position) insert(added_++);
}

// Adds `position` to the indexes and returns its longest match among the
// positions added before it.
Match MatchTree::insert(std::uint32_t position) {
  const std::uint32_t room = std::min(kMaxMatch, window_.limit() - position);
  const std::uint8_t* const look = at(position);
  std::uint32_t* const below = below_.data();
  Match best;
  // The root a few positions on is fetched now, to be at hand when its turn
  // comes (bytes past the data, read as anything, fetch a useless line).
  __builtin_prefetch(&roots_[hash_bytes(look + kRootAhead, kTreePrefix, kTreeBits)]);
  if (room >= kTreePrefix) {
    std::uint32_t& root = roots_[hash_bytes(look, kTreePrefix, kTreeBits)];
    std::uint32_t node = root;
    root = position;
    // The new position becomes the root: the old tree splits into the part
    // smaller than it and the part larger, which hang below it. Everything
    // on the smaller side shares at least `smaller_run` bytes with it, on the
    // larger side `larger_run`, so each comparison starts past the lesser.
    std::uint32_t* smaller = below + 2 * slot_of(position);
    std::uint32_t* larger = smaller + 1;
    std::uint32_t smaller_run = 0;
    std::uint32_t larger_run = 0;
    // Held in locals: the stores into the branches could otherwise alias the
    // window's fields and the bytes, which would then be read again.
    const std::uint8_t* const window = window_.data();
    const std::uint32_t window_base = window_.base();
    std::uint32_t best_length = 0;
    std::uint32_t best_position = 0;
    // Below a position lie only older ones: past the window, nothing is left.
    while (node != kNone && position - node <= kMaxWindow) {
      const std::uint8_t* const bytes = window + (node - window_base);
      std::uint32_t run = std::min(smaller_run, larger_run);
      std::uint64_t theirs = load64(bytes + run);
      std::uint64_t ours = load64(look + run);
      while (theirs == ours && run + 8 < room) {
        run += 8;
        theirs = load64(bytes + run);
        ours = load64(look + run);
      }
      run = std::min(run + static_cast<std::uint32_t>(std::countr_zero(theirs ^ ours)) / 8, room);
      if (run > best_length) {  // the first met is the newest
        best_length = run;
        best_position = node;
      }
      std::uint32_t* const branches = below + 2 * slot_of(node);
      if (run == room) {
        // As far as the room goes, the same bytes: the new position takes its place.
        *smaller = branches[0];
        *larger = branches[1];
        smaller = larger = nullptr;
        break;
      }
      // With the first byte highest, the words compare as their bytes do.
      if (__builtin_bswap64(theirs) < __builtin_bswap64(ours)) {
        *smaller = node;
        smaller = branches + 1;
        smaller_run = run;
        node = branches[1];
      } else {
        *larger = node;
        larger = branches;
        larger_run = run;
        node = branches[0];
      }
    }
    best = {best_length, best_position};
    if (smaller != nullptr) {
      *smaller = kNone;
      *larger = kNone;
    }
  }
  if (best.length < kTreePrefix) {
    // Only runs of three and four are left.
    best = {};
    if (previous_ > kMinMatch && room > kMinMatch) {
      // The previous position's match, one byte on, is one of three here at
      // least: the longer run is sought first, and often settles it.
      best = newest_run(position, kMinMatch + 1);
      if (best.length == 0) best = newest_run(position, kMinMatch);
    } else {
      // One of four bytes needs one of three.
      for (std::uint32_t length = kMinMatch; length < kTreePrefix && length <= room; ++length) {
        const Match found = newest_run(position, length);
        if (found.length == 0) break;
        best = found;
      }
    }
  }
  for (std::uint32_t length = kMinMatch; length < kTreePrefix && length <= room; ++length) {
    std::uint32_t& newest = newest_[newest_slot(look, length)];
    older_[older_slot(position, length)] = newest;
    newest = position;
  }
  previous_ = best.length;
  return best;
}

// The newest position of the window that begins with the same `length` bytes.
Match MatchTree::newest_run(std::uint32_t position, std::uint32_t length) const {
  const std::uint8_t* look = at(position);
  for (std::uint32_t node = newest_[newest_slot(look, length)];
       node != kNone && position - node <= kMaxWindow; node = older_[older_slot(node, length)]) {
    if (common_prefix(at(node), look, length) == length) return {length, node};
  }
  return {};
}

}  // namespace zv
