#include "encoder.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

namespace zv {

namespace {

// Assembles one group: a flag byte and the bytes of up to eight items. The
// flag bit of an item enters at bit 7 and moves down with every later item,
// trailing items included, so that item i ends at bit i.
class GroupWriter {
 public:
  explicit GroupWriter(Sink& out) : out_(out) {}

  void begin() {
    bitflag_ = 0;
    valuex_ = 0;
  }
  void next_item() { bitflag_ = static_cast<std::uint8_t>(bitflag_ >> 1); }
  void literal(std::uint8_t byte) {
    bitflag_ = static_cast<std::uint8_t>(bitflag_ + 0x80);
    value_[valuex_++] = byte;
  }
  // `source` is an absolute position; its low 12 bits are the ring position.
  void reference(std::uint32_t source, std::uint32_t length) {
    value_[valuex_++] = static_cast<std::uint8_t>(source);
    value_[valuex_++] = static_cast<std::uint8_t>(((source >> 4) & 0xF0) + (length - kMinMatch));
  }
  void end() {
    out_.put(bitflag_);
    out_.write(value_.data(), valuex_);
  }

 private:
  Sink& out_;
  std::uint8_t bitflag_ = 0;
  std::array<std::uint8_t, 2 * kItemsPerGroup> value_{};
  std::size_t valuex_ = 0;
};

// ---------------------------------------------------------------------------
// The fast encoder.

struct Match {
  std::uint32_t length = 0;
  std::uint32_t position = 0;  // absolute
};

// The part of the staging data (prefill, then the data) that the encoder
// needs: the window behind the write position and the lookahead after it,
// topped up from the source in large blocks.
class StagingWindow {
 public:
  static constexpr std::size_t kCapacity = 1 << 15;
  static constexpr std::size_t kSlack = 64;  // word loads past the last byte stay inside

  explicit StagingWindow(Source& data) : data_(data), bytes_(kCapacity + kSlack, 0) {
    filled_ = kPrefill;
    top_up();
  }

  // Brings the bytes from current - 4096 up to current + 17 into reach, or up
  // to the end of the data when it ends sooner.
  void reach(std::uint32_t current) {
    if (ended_ || current + kMaxMatch <= limit()) return;
    const std::uint32_t keep_from = current > kRingSize ? current - kRingSize : 0;
    if (keep_from > base_) {
      const std::size_t drop = keep_from - base_;
      std::memmove(bytes_.data(), bytes_.data() + drop, filled_ - drop);
      filled_ -= drop;
      base_ = keep_from;
    }
    top_up();
  }

  // One past the last absolute position at hand; the end of the staging data
  // once the source has ended.
  std::uint32_t limit() const { return base_ + static_cast<std::uint32_t>(filled_); }
  const std::uint8_t* at(std::uint32_t position) const { return bytes_.data() + (position - base_); }

 private:
  void top_up() {
    const std::size_t want = kCapacity - filled_;
    const std::size_t got = data_.read(bytes_.data() + filled_, want);
    filled_ += got;
    if (got < want) ended_ = true;
  }

  Source& data_;
  std::vector<std::uint8_t> bytes_;
  std::uint32_t base_ = 0;  // absolute position of bytes_[0]
  std::size_t filled_ = 0;
  bool ended_ = false;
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

class MatchFinder {
 public:
  explicit MatchFinder(StagingWindow& window) : window_(window) {}

  // The longest match (3 or more) for the lookahead at `current`, of
  // `searchx` bytes, the oldest among equally long ones; length 0 when none.
  Match find(std::uint32_t current, std::uint32_t searchx) {
    index_up_to(current);
    const std::uint8_t* look = window_.at(current);
    std::uint32_t ceiling = searchx;
    for (std::size_t i = 0; i < kPrefixLengths.size(); ++i) {
      const std::uint32_t prefix = kPrefixLengths[i];
      if (prefix > searchx) continue;
      const Match best = walk(levels_[i], hash_prefix(look, prefix), current, look, ceiling);
      if (best.length >= prefix) return best;
      ceiling = prefix - 1;
    }
    return {};
  }

 private:
  // Adds the positions before `current` and drops those that left the window
  // (more than 4095 before the write position).
  void index_up_to(std::uint32_t current) {
    const std::uint32_t limit = window_.limit();
    for (; indexed_ < current; ++indexed_) {
      const std::uint32_t position = indexed_;
      const std::uint8_t* bytes = window_.at(position);
      for (std::size_t i = 0; i < kPrefixLengths.size(); ++i) {
        if (position >= kMaxWindow) levels_[i].forget(slot_of(position - kMaxWindow));
        // A match of the prefix length must end inside the data.
        if (position + kPrefixLengths[i] <= limit) {
          levels_[i].add(slot_of(position), hash_prefix(bytes, kPrefixLengths[i]));
        }
      }
    }
  }

  // The best match among the candidates of one chain; the newest candidate
  // possible is the position just before `current`.
  Match walk(const ChainIndex& level, std::uint16_t bucket, std::uint32_t current,
             const std::uint8_t* look, std::uint32_t ceiling) const {
    Match best;
    const std::uint32_t newest = current - 1;
    for (std::uint16_t slot = level.first(bucket); slot != kEnd; slot = level.after(slot)) {
      const std::uint32_t p = newest - ((newest - slot) & kRingMask);
      const std::uint8_t* candidate = window_.at(p);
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

  StagingWindow& window_;
  std::array<ChainIndex, kPrefixLengths.size()> levels_;
  std::uint32_t indexed_ = 0;  // positions below this one are indexed
};

struct FastEncoder {
  explicit FastEncoder(Source& data) : window(data), finder(window) {}
  StagingWindow window;
  MatchFinder finder;
};

}  // namespace

std::uint32_t chewy(const std::uint8_t* search, std::uint32_t searchx, const std::uint8_t* table,
                    std::uint32_t tablex) {
  for (std::uint32_t x = 0; x < tablex; ++x) {
    std::uint32_t locate = 0;
    while (locate < searchx && search[locate] == table[x + locate]) ++locate;
    if (locate == searchx) return x;
  }
  return kNoMatch;
}

std::uint32_t ZVpress_exhaustive(std::span<const std::uint8_t> data, Sink& out) {
  std::vector<std::uint8_t> staging(kPrefill, 0);
  staging.insert(staging.end(), data.begin(), data.end());
  const auto end = static_cast<std::uint32_t>(staging.size());

  std::array<std::uint8_t, kMaxMatch> search{};
  std::array<std::uint8_t, kMaxWindow + kMaxMatch + 1> alias{};
  GroupWriter group(out);
  std::uint32_t current = kPrefill;
  while (current < end) {
    group.begin();
    for (std::uint32_t x = 0; x < kItemsPerGroup; ++x) {
      group.next_item();
      std::uint32_t searchx = std::min(kMaxMatch, end - current);
      if (searchx == 0) continue;
      std::memcpy(search.data(), staging.data() + current, searchx);
      const std::uint32_t size = std::min(current, kMaxWindow);
      std::memcpy(alias.data(), staging.data() + (current - size), size + searchx - 1);
      std::uint32_t hit = kNoMatch;
      while (searchx > 2) {
        hit = chewy(search.data(), searchx, alias.data(), size);
        if (hit <= 0x7FFF) break;
        --searchx;
      }
      if (searchx >= kMinMatch) {
        group.reference(current - size + hit, searchx);
        current += searchx;
      } else {
        group.literal(staging[current]);
        ++current;
      }
    }
    group.end();
  }
  return current;
}

std::uint32_t ZVpress(Source& data, Sink& out) {
  // The index is too large for the stack; a failed allocation throws before
  // anything is written.
  const auto encoder = std::make_unique<FastEncoder>(data);
  StagingWindow& window = encoder->window;
  GroupWriter group(out);
  std::uint32_t current = kPrefill;
  window.reach(current);
  while (current < window.limit()) {
    group.begin();
    for (std::uint32_t x = 0; x < kItemsPerGroup; ++x) {
      group.next_item();
      window.reach(current);
      const std::uint32_t searchx = std::min(kMaxMatch, window.limit() - current);
      if (searchx == 0) continue;
      const Match match = searchx >= kMinMatch ? encoder->finder.find(current, searchx) : Match{};
      if (match.length >= kMinMatch) {
        group.reference(match.position, match.length);
        current += match.length;
      } else {
        group.literal(*window.at(current));
        ++current;
      }
    }
    group.end();
    window.reach(current);
  }
  return current;
}

}  // namespace zv
