#include "match_finder.hpp"

#include <array>
#include <bit>
#include <cstring>

namespace zv {

namespace {

constexpr std::size_t kCapacity = 1 << 15;
constexpr std::size_t kSlack = 64;  // word loads past the last byte stay inside

// The bytes from absolute position `base` to `limit` (exclusive).
struct View {
  const std::uint8_t* bytes;
  std::uint32_t base;
  std::uint32_t limit;
  const std::uint8_t* at(std::uint32_t position) const { return bytes + (position - base); }
};

std::uint64_t load64(const std::uint8_t* p) {
  std::uint64_t word = 0;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) {
    word = (std::uint64_t{byteswap(static_cast<std::uint32_t>(word))} << 32) |
           byteswap(static_cast<std::uint32_t>(word >> 32));
  }
  return word;  // first byte in the low bits
}

// Number of equal leading bytes of `a` and `b`, at most `limit`.
std::uint32_t common_prefix(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t limit) {
  std::uint32_t n = 0;
  while (n + 8 <= limit) {
    const std::uint64_t diff = load64(a + n) ^ load64(b + n);
    if (diff != 0) return n + static_cast<std::uint32_t>(std::countr_zero(diff)) / 8;
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

// 16384 chains for the 4095 positions of the window: on data without repeats
// most chains are empty, so most searches end at once (11 bits gave random
// data half the speed); the tables, 80 KiB per index, still fit the L2 cache.
constexpr unsigned kHashBits = 14;
constexpr std::uint16_t kEnd = kRingSize;  // no slot: the end of a chain
constexpr std::uint16_t kNoBucket = UINT16_MAX;

std::uint64_t low_bytes(std::uint64_t word, std::uint32_t count) {
  return count >= 8 ? word : word & ((std::uint64_t{1} << (8 * count)) - 1);
}

// Hash of the first `length` bytes (at most 16) at `p`.
std::uint16_t hash_prefix(const std::uint8_t* p, std::uint32_t length) {
  const std::uint64_t lo = low_bytes(load64(p), length);
  const std::uint64_t hi = length > 8 ? low_bytes(load64(p + 8), length - 8) : 0;
  const std::uint64_t mixed = lo * 0x9E3779B97F4A7C15u ^ hi * 0xC2B2AE3D27D4EB4Fu;
  return static_cast<std::uint16_t>(mixed >> (64 - kHashBits));
}

// The window positions whose first `prefix` bytes hash alike, chained from the
// oldest to the newest, so that a walk meets candidates in the order the
// exhaustive search tries them. The window never holds two positions 4096
// apart, so a position is kept by its ring slot (its low 12 bits) alone.
class ChainIndex {
 public:
  ChainIndex() {
    buckets_.fill({kEnd, kEnd});
    slots_.fill({kEnd, kNoBucket});
  }

  // Written without branches on the chain's state: on data without repeats
  // whether a chain is empty is a coin toss for the processor's predictor.
  void add(std::uint16_t slot, std::uint16_t bucket) {
    slots_[slot] = {kEnd, bucket};
    Chain& chain = buckets_[bucket];
    slots_[chain.newest].next = slot;  // the spare link at kEnd when the chain is empty
    chain.oldest = chain.newest == kEnd ? slot : chain.oldest;
    chain.newest = slot;
  }

  // Drops the position in `slot`, the oldest one held (if it was held at all).
  void forget(std::uint16_t slot) {
    Link& link = slots_[slot];
    if (link.bucket == kNoBucket) return;
    Chain& chain = buckets_[link.bucket];
    chain.oldest = link.next;
    chain.newest = link.next == kEnd ? kEnd : chain.newest;
    link.bucket = kNoBucket;
  }

  std::uint16_t first(std::uint16_t bucket) const { return buckets_[bucket].oldest; }
  std::uint16_t after(std::uint16_t slot) const { return slots_[slot].next; }

 private:
  struct Chain {
    std::uint16_t oldest;
    std::uint16_t newest;
  };
  struct Link {
    std::uint16_t next;    // the next newer slot of the same chain, or kEnd
    std::uint16_t bucket;  // the chain the slot is in, or kNoBucket
  };
  std::array<Chain, std::size_t{1} << kHashBits> buckets_;
  std::array<Link, kRingSize + 1> slots_;  // one spare link at kEnd
};

std::uint16_t slot_of(std::uint32_t position) { return static_cast<std::uint16_t>(position & kRingMask); }

// Indexes of the window by prefixes of two lengths. A match of length L or
// more can only be in the chain of a prefix length up to L, so the search
// starts with the 6-byte index when the lookahead allows and, only when no
// candidate there reaches 6 bytes, goes to the 3-byte index with a ceiling of
// 5. Each walk goes from the oldest candidate and stops at the first one
// reaching the ceiling, which is the one the exhaustive order takes: runs and
// periodic data stop at once, and the 6-byte index keeps the 3-byte chains of
// small alphabets out of most searches. More levels cost more in upkeep for
// every position than they save in walks (see bench/pack).
constexpr std::array<std::uint32_t, 2> kPrefixLengths = {6, 3};

}  // namespace

class MatchFinder::Index {
 public:
  // The longest match (3 or more) for the lookahead at `current`, of
  // `searchx` bytes, the oldest among equally long ones; length 0 when none.
  Match find(const View& view, std::uint32_t current, std::uint32_t searchx) {
    index_up_to(view, current);
    const std::uint8_t* look = view.at(current);
    std::uint32_t ceiling = searchx;
    for (std::size_t i = 0; i < kPrefixLengths.size(); ++i) {
      const std::uint32_t prefix = kPrefixLengths[i];
      if (prefix > searchx) continue;
      const Match best = walk(view, levels_[i], hash_prefix(look, prefix), current, look, ceiling);
      if (best.length >= prefix) return best;
      ceiling = prefix - 1;
    }
    return {};
  }

 private:
  // Adds the positions before `current` and drops those that left the window
  // (more than 4095 before the write position).
  void index_up_to(const View& view, std::uint32_t current) {
    for (; indexed_ < current; ++indexed_) {
      const std::uint32_t position = indexed_;
      const std::uint8_t* bytes = view.at(position);
      for (std::size_t i = 0; i < kPrefixLengths.size(); ++i) {
        if (position >= kMaxWindow) levels_[i].forget(slot_of(position - kMaxWindow));
        // A match of the prefix length must end inside the data.
        if (position + kPrefixLengths[i] <= view.limit) {
          levels_[i].add(slot_of(position), hash_prefix(bytes, kPrefixLengths[i]));
        }
      }
    }
  }

  // The best match among the candidates of one chain; the newest candidate
  // possible is the position just before `current`.
  static Match walk(const View& view, const ChainIndex& level, std::uint16_t bucket,
                    std::uint32_t current, const std::uint8_t* look, std::uint32_t ceiling) {
    Match best;
    const std::uint32_t newest = current - 1;
    for (std::uint16_t slot = level.first(bucket); slot != kEnd; slot = level.after(slot)) {
      const std::uint32_t p = newest - ((newest - slot) & kRingMask);
      const std::uint8_t* candidate = view.at(p);
      // Only a candidate that also matches the byte after the best length can beat it.
      if (best.length > 0 && candidate[best.length] != look[best.length]) continue;
      const std::uint32_t length = common_prefix(candidate, look, ceiling);
      if (length > best.length) {
        best = {length, p};
        if (length == ceiling) break;
      }
    }
    return best;
  }

  std::array<ChainIndex, kPrefixLengths.size()> levels_;
  std::uint32_t indexed_ = 0;  // positions below this one are indexed
};

MatchFinder::MatchFinder(Source& data)
    : data_(data), bytes_(kCapacity + kSlack, 0), index_(std::make_unique<Index>()) {
  filled_ = kPrefill;
  top_up();
}

MatchFinder::~MatchFinder() = default;

Match MatchFinder::longest(std::uint32_t position) {
  if (!has(position)) return {};
  const std::uint32_t searchx = std::min(kMaxMatch, limit() - position);
  if (searchx < kMinMatch) return {};
  return index_->find(View{bytes_.data(), base_, limit()}, position, searchx);
}

// Brings the bytes from position - 4096 up to position + 17 into reach, or up
// to the end of the data when it ends sooner.
void MatchFinder::reach(std::uint32_t position) {
  const std::uint32_t keep_from = position > kRingSize ? position - kRingSize : 0;
  if (keep_from > base_) {
    const std::size_t drop = keep_from - base_;
    std::memmove(bytes_.data(), bytes_.data() + drop, filled_ - drop);
    filled_ -= drop;
    base_ = keep_from;
  }
  top_up();
}

void MatchFinder::top_up() {
  const std::size_t want = kCapacity - filled_;
  const std::size_t got = data_.read(bytes_.data() + filled_, want);
  filled_ += got;
  if (got < want) ended_ = true;
}

}  // namespace zv
