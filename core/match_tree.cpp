#include "match_tree.hpp"

#include "match_search.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace zv {

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// The trees hold the positions whose first five bytes exist; runs of three
// and four bytes are sought in the chains. Four bytes gave trees so large on
// text and small alphabets that walking them cost more than a second chain.
constexpr std::uint32_t kTreePrefix = 5;
constexpr std::uint32_t kChainCount = kTreePrefix - kMinMatch;
constexpr unsigned kTreeBits = 14;
constexpr unsigned kChainBits = 13;

using detail::common_prefix;

// The first `count` bytes at `p` (3 to 5), hashed to `bits` bits.
std::uint32_t hash_bytes(const std::uint8_t* p, std::uint32_t count, unsigned bits) {
  std::uint64_t value = std::uint64_t{p[0]} | std::uint64_t{p[1]} << 8 | std::uint64_t{p[2]} << 16;
  if (count > 3) value |= std::uint64_t{p[3]} << 24;
  if (count > 4) value |= std::uint64_t{p[4]} << 32;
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

Match MatchTree::longest(std::uint32_t position) {
  // The prefill's positions are sources from the start.
  while (added_ < position) insert(added_++);
  const Match found = insert(position);
  added_ = position + 1;
  return found;
}

// Adds `position` to the indexes and returns its longest match among the
// positions added before it.
Match MatchTree::insert(std::uint32_t position) {
  const std::uint32_t room = std::min(kMaxMatch, window_.limit() - position);
  const std::uint8_t* const look = at(position);
  std::uint32_t* const below = below_.data();
  Match best;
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
    // Below a position lie only older ones: past the window, nothing is left.
    while (node != kNone && position - node <= kMaxWindow) {
      const std::uint8_t* const bytes = at(node);
      std::uint32_t run = std::min(smaller_run, larger_run);
      run += common_prefix(bytes + run, look + run, room - run);
      if (run > best.length) best = {run, node};  // the first met is the newest
      std::uint32_t* const branches = below + 2 * slot_of(node);
      if (run == room) {
        // As far as the room goes, the same bytes: the new position takes its place.
        *smaller = branches[0];
        *larger = branches[1];
        smaller = larger = nullptr;
        break;
      }
      if (bytes[run] < look[run]) {
        *smaller = node;
        smaller = branches + 1;
        smaller_run = run;
      } else {
        *larger = node;
        larger = branches;
        larger_run = run;
      }
      node = bytes[run] < look[run] ? *smaller : *larger;
    }
    if (smaller != nullptr) {
      *smaller = kNone;
      *larger = kNone;
    }
  }
  if (best.length < kTreePrefix) {
    // Only shorter runs are left; one of k bytes needs one of k - 1.
    best = {};
    for (std::uint32_t length = kMinMatch; length < kTreePrefix && length <= room; ++length) {
      const Match found = newest_run(position, length);
      if (found.length == 0) break;
      best = found;
    }
  }
  for (std::uint32_t length = kMinMatch; length < kTreePrefix && length <= room; ++length) {
    std::uint32_t& newest = newest_[newest_slot(look, length)];
    older_[older_slot(position, length)] = newest;
    newest = position;
  }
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
