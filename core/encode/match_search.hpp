// The search behind the match finder, over bytes held in memory: indexes of the
// window by prefixes of fixed lengths, each a set of hash chains from the
// oldest position to the newest. Used by MatchFinder and by the parallel
// greedy parser; not part of the core's interface.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>

#include "format.hpp"
#include "match_finder.hpp"

namespace zv::detail {

// The bytes from absolute position `base` up to `limit` (exclusive); at least
// 16 readable bytes follow `limit`, so that word loads near the end stay inside.
struct View {
  const std::uint8_t* bytes = nullptr;
  std::uint32_t base = 0;
  std::uint32_t limit = 0;
  const std::uint8_t* at(std::uint32_t position) const { return bytes + (position - base); }
};
inline constexpr std::size_t kViewSlack = 16;

// The first position of the window of `now`: the oldest a match may begin at.
inline std::uint32_t window_start(const View& view, std::uint32_t now) {
  return now - kMaxWindow > view.base && now > kMaxWindow ? now - kMaxWindow : view.base;
}

inline std::uint64_t load64(const std::uint8_t* p) { return load_le64(p); }  // first byte in the low bits

// Number of equal leading bytes of `a` and `b`, at most `limit` (at most 18).
inline std::uint32_t common_prefix(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t limit) {
  std::uint32_t n = 0;
  while (n + 8 <= limit) {
    const std::uint64_t diff = load64(a + n) ^ load64(b + n);
    if (diff != 0) return n + static_cast<std::uint32_t>(std::countr_zero(diff)) / 8;
    n += 8;
  }
  const std::uint64_t diff = load64(a + n) ^ load64(b + n);
  const std::uint32_t tail = diff != 0 ? static_cast<std::uint32_t>(std::countr_zero(diff)) / 8 : 8;
  return n + (tail < limit - n ? tail : limit - n);
}

// How many leading bytes `candidate` shares with the lookahead `look`, whose
// first 8 bytes are `head` (as load64 gives them), at most `ceiling` (at most 18).
inline std::uint32_t candidate_length(const std::uint8_t* candidate, const std::uint8_t* look, std::uint64_t head,
                                      std::uint32_t ceiling) {
  const std::uint64_t diff = load64(candidate) ^ head;
  std::uint32_t length = diff != 0 ? static_cast<std::uint32_t>(std::countr_zero(diff)) / 8 : 8;
  if (length == 8 && ceiling > 8) length += common_prefix(candidate + 8, look + 8, ceiling - 8);
  return length < ceiling ? length : ceiling;
}

// How many bytes from `p` on, before `end`, are `byte`. Reads whole words:
// up to 7 bytes past `end` must be readable.
inline std::uint32_t run_length(const std::uint8_t* p, std::uint8_t byte, const std::uint8_t* end) {
  const std::uint64_t pattern = 0x0101010101010101u * byte;
  const std::uint8_t* q = p;
  while (q + 8 <= end) {
    const std::uint64_t diff = load64(q) ^ pattern;
    if (diff != 0) return static_cast<std::uint32_t>(q - p) + static_cast<std::uint32_t>(std::countr_zero(diff)) / 8;
    q += 8;
  }
  if (q == end) return static_cast<std::uint32_t>(q - p);
  // The bytes from `end` on count as different.
  const std::uint64_t diff = (load64(q) ^ pattern) | (~std::uint64_t{0} << (8 * (end - q)));
  return static_cast<std::uint32_t>(q - p) + static_cast<std::uint32_t>(std::countr_zero(diff)) / 8;
}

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

// Rough costs of the steps of a search, in units fitted to the times of the
// encoder benchmark, to compare the level sets by (see Search). Only their
// ratios matter: each kind of data was packed with every set fixed, and these
// pick the fastest set on each. (The weights that served before the walks
// from the newest candidate, 46 for any walk, 4 for a candidate and 2 for a
// link, then picked sets 7 % slower on text and 20 % slower on x86 code.)
inline constexpr std::uint64_t kAddWork = 2;        // a position added to one index
inline constexpr std::uint64_t kFindWork = 11;      // a search begun
inline constexpr std::uint64_t kWalkWork = 96;      // a chain walked from the oldest candidate
inline constexpr std::uint64_t kBackWalkWork = 64;  // a chain walked from the newest
inline constexpr std::uint64_t kCandidateWork = 3;  // a candidate compared
inline constexpr std::uint64_t kLinkWork = 3;       // a link made or followed to skip an entry

// The window positions whose first `Length` bytes hash alike, as chains. A new
// position only notes the chain's newest entry before it: a load and two stores
// whose addresses do not depend on the load, so that the adds of successive
// positions overlap. A walk that may stop early must meet the candidates from
// the oldest, in the order the exhaustive search tries them, so it links the
// chain forward, going back from the newest entry, but only when it has to step
// past the part linked before: on runs, where the oldest candidate already
// reaches the ceiling, nothing is ever linked. (The first level's walk, whose
// ceiling of 18 is seldom reached, goes back along the chain instead, and from
// the oldest only when a candidate reaches 18.) Positions that leave the window
// are never removed one by one: a chain whose newest entry has left is empty,
// and a walk starts at the window's first position when that position is in the
// chain, or else skips the entries that left at the old end. Every link that is
// followed belongs to a position less than 8192 back, so rings of 8192 links,
// one per position modulo 8192, never overwrite one in use.
template <std::uint32_t Length>
class ChainIndex {
 public:
  static constexpr std::uint32_t kLength = Length;

  // Empties every chain; positions are added from `from` on.
  void reset(std::uint32_t from) {
    const Stamp empty = empty_stamp(from);
    newest_.fill(empty);
    linked_.fill({empty, empty});
    sweep_at_ = from + kSweepInterval;
    indexed_ = from;
  }

  // Goes on adding from `from` after a pause: positions between the last one
  // added and `from` are left out. Valid when `from` is the window's start or
  // the last position added: entries from before a longer pause have all left
  // the window and read as such.
  void resume(std::uint32_t from) {
    if (from - indexed_ > kSweepInterval) return reset(from);
    if (from <= indexed_) return;
    indexed_ = from;
    if (from - sweep_at_ < kSweepInterval) {
      sweep_at_ = from;
      sweep();
    }
  }

  // Adds the positions of `view` from the last one added up to `current`
  // (exclusive), as far as their first `Length` bytes lie in the data.
  void index_up_to(const View& view, std::uint32_t current) {
    std::uint32_t from = indexed_;
    const std::uint32_t to = current < view.limit - Length + 1 ? current : view.limit - Length + 1;
    if (from >= to) return;
    work_ += (to - from) * kAddWork;
    indexed_ = to;
    if (sweep_at_ - from > to - from) {
      for (std::uint32_t p = from; p < to; ++p) add(p, hash_prefix<Length>(view.at(p)));
      return;
    }
    while (from < to) {
      const std::uint32_t stop = to - from < sweep_at_ - from ? to : sweep_at_;
      for (std::uint32_t p = from; p < stop; ++p) add(p, hash_prefix<Length>(view.at(p)));
      from = stop;
      if (from == sweep_at_) sweep();
    }
  }

  // Whether the positions from `from` up to `to` (exclusive) can be added
  // through add_indexed() and done(): they come next, need no sweep and have
  // their first `Length` bytes in the data.
  bool takes(const View& view, std::uint32_t from, std::uint32_t to) const {
    return indexed_ == from && to - from < sweep_at_ - from && to <= view.limit - Length + 1;
  }

  // Adds position `p`, whose prefix hashes to `bucket` (see takes()).
  void add_indexed(std::uint32_t p, std::uint32_t bucket) { add(p, bucket); }

  // Adds the positions from `from` up to `to` (see takes()), whose prefixes
  // are all alike (a run of one byte): one stretch of one chain, each entry's
  // older one the position before it, stored several at a time without
  // reading the chain back for each.
  void add_run(const View& view, std::uint32_t from, std::uint32_t to) {
    const std::uint32_t bucket = hash_prefix<Length>(view.at(from));
    older_[from % kLinks] = newest_[bucket];
    link_in_order(older_, from + 1, to, stamp_of(from));
    newest_[bucket] = stamp_of(to - 1);
    done(to);
  }

  // Records that the positions up to `to` (exclusive) are added.
  void done(std::uint32_t to) {
    work_ += (to - indexed_) * kAddWork;
    indexed_ = to;
  }

  // What the index has cost so far, in rough units of work (see Search).
  std::uint64_t work() const { return work_; }

  // Asks the processor to fetch what a walk of chain `bucket` reads first.
  void prefetch(std::uint32_t bucket) const {
    __builtin_prefetch(&newest_[bucket]);
    __builtin_prefetch(&linked_[bucket]);
  }

  // Asks the processor to fetch the newest entry of chain `bucket`.
  void prefetch_newest(std::uint32_t bucket) const { __builtin_prefetch(&newest_[bucket]); }

  // Whether chain `bucket` holds an entry inside the window of `current`.
  bool live(std::uint32_t bucket, std::uint32_t current) const {
    return age(newest_[bucket], current) <= kMaxWindow;
  }

  // The best match among the candidates of chain `bucket` for the lookahead
  // `look` at `current`, from the oldest: a candidate must be strictly longer
  // to replace the best, and the walk stops at the first one that reaches
  // `ceiling` (at most 18), the one the exhaustive order takes.
  Match walk(std::uint32_t bucket, const View& view, std::uint32_t current, const std::uint8_t* look,
             std::uint32_t ceiling) {
    const Stamp newest_stamp = newest_[bucket];
    if (age(newest_stamp, current) > kMaxWindow) return {};
    const std::uint32_t newest = position_of(newest_stamp, current);
    if (ceiling == kMaxMatch) {
      if (const auto found = walk_from_newest(view, current, newest, look)) return *found;
    }
    Linked linked = linked_[bucket];
    std::uint32_t p = oldest_in_window(bucket, view, current, newest, linked, look);
    std::uint32_t steps = 0;
    // The steps from the entries before `boundary` are linked.
    std::uint32_t boundary = linked.holds(p, current) ? position_of(linked.newest, current) : p;
    const std::uint64_t head = load64(look);
    const std::uint32_t look_run = leading_run(look, ceiling);
    std::uint32_t best_length = 0;
    std::uint32_t best_position = 0;
    const auto consider = [&](std::uint32_t q, std::uint32_t length) {
      if (length <= best_length) return false;
      best_length = length;
      best_position = q;
      return length == ceiling;
    };
    const bool quick_reject = look_run < kRunSkip;
    for (;; ++steps) {
      const std::uint8_t* candidate = view.at(p);
      // Below the run length that skips, a candidate whose byte at the best
      // length differs cannot be longer than the best and needs no compare.
      if (!quick_reject || candidate[best_length] == look[best_length]) {
        const std::uint32_t length = candidate_length(candidate, look, head, ceiling);
        if (consider(p, length)) break;
        if (look_run >= kRunSkip && length == look_run && candidate[look_run] == look[0]) {
          // p lies in a run of the lookahead's first byte longer than the
          // lookahead's own: the run's entries up to the one whose run left is
          // as long as the lookahead's match it as far as p does, that one may
          // match further, and those after it less. The others are not visited.
          const std::uint32_t run = look_run + run_length(candidate + look_run, look[0], view.at(view.limit));
          const std::uint32_t exact = p + (run - look_run);
          if (exact < current) {
            const std::uint8_t* at_exact = view.at(exact);
            const std::uint32_t further = look_run + common_prefix(at_exact + look_run, look + look_run, ceiling - look_run);
            if (consider(exact, further)) break;
          }
          // The run's last entry in this chain (the run may go on into the lookahead).
          const std::uint32_t skipped_from = p;
          p = std::min(p + run - Length, newest);
          if (p > boundary) {
            link_past_run(skipped_from, p, boundary, newest, current, linked);
            boundary = newest;
          }
        }
      }
      if (p == newest) break;
      if (p == boundary) {
        link_forward(p, newest, current, linked);
        boundary = newest;
      }
      p = position_of(newer_[p % kLinks], current);
    }
    linked_[bucket] = linked;
    work_ += kWalkWork + (steps + 1) * kCandidateWork;
    return {best_length, best_position};
  }

 private:
  static constexpr std::uint32_t kLinks = 2 * kRingSize;
  static constexpr std::size_t kChains = std::size_t{1} << kHashBits<Length>;
  // Lookaheads that begin with a run at least this long skip through runs (see walk).
  static constexpr std::uint32_t kRunSkip = Length > 4 ? Length : 4;

  // How many of the first `limit` bytes at `p` equal the first.
  static std::uint32_t leading_run(const std::uint8_t* p, std::uint32_t limit) {
    // The first word settles it unless the run fills it (countr_zero of 0 is 64).
    const std::uint64_t pattern = 0x0101010101010101u * p[0];
    const auto n = static_cast<std::uint32_t>(std::countr_zero(load64(p) ^ pattern)) / 8;
    if (n < 8) return n < limit ? n : limit;
    return limit <= 8 ? limit : 8 + run_length(p + 8, p[0], p + limit);
  }

  // The walk of a first level, whose ceiling is 18, from the newest candidate
  // back, as long as none reaches 18: then every candidate is visited in
  // either order, an equally long older one replaces the best, and going back
  // needs no links forward. Nothing when one does reach 18 (the oldest that
  // does is the match, which the walk from the oldest finds) or when the
  // lookahead begins with a run that the walk from the oldest skips through.
  std::optional<Match> walk_from_newest(const View& view, std::uint32_t now, std::uint32_t newest,
                                        const std::uint8_t* look) {
    if (leading_run(look, kMaxMatch) >= kRunSkip) return std::nullopt;
    const std::uint64_t head = load64(look);
    Match best;
    std::uint32_t steps = 1;
    for (std::uint32_t p = newest;; ++steps) {
      const std::uint32_t length = candidate_length(view.at(p), look, head, kMaxMatch);
      if (length == kMaxMatch) {
        work_ += kBackWalkWork + steps * kCandidateWork;
        return std::nullopt;
      }
      // Without a branch: which candidates are as long as the best is not
      // for a predictor to learn.
      const std::uint32_t better = 0u - static_cast<std::uint32_t>(length >= best.length);
      best.position ^= (best.position ^ p) & better;
      best.length = length > best.length ? length : best.length;
      std::uint32_t older;
      if (!older_in_window(p, now, older)) break;
      p = older;
    }
    work_ += kBackWalkWork + steps * kCandidateWork;
    return best;
  }

  // Sets `older` to the entry before the entry `p` in its chain and says so
  // when that one lies in the window of `now`. An older entry lies behind p;
  // anything else is a mark of an empty chain.
  bool older_in_window(std::uint32_t p, std::uint32_t now, std::uint32_t& older) const {
    const std::uint32_t older_age = age(older_[p % kLinks], now);
    if (older_age > kMaxWindow || older_age <= now - p) return false;
    older = now - older_age;
    return true;
  }

  // The part of a chain linked forward: from `oldest` through every entry up
  // to `newest`. Meaningful while `newest` is inside the window.
  struct Linked {
    Stamp oldest;
    Stamp newest;
    bool live(std::uint32_t now) const { return age(newest, now) <= kMaxWindow; }
    bool holds(std::uint32_t p, std::uint32_t now) const {
      const std::uint32_t p_age = now - p;
      return live(now) && age(oldest, now) >= p_age && p_age >= age(newest, now);
    }
  };

  void add(std::uint32_t p, std::uint32_t bucket) {
    older_[p % kLinks] = newest_[bucket];
    newest_[bucket] = stamp_of(p);
  }

  // Marks the chains that have left the window as empty; schedules the next sweep.
  void sweep() {
    const std::uint32_t now = sweep_at_;
    const Stamp empty = empty_stamp(now);
    for (std::size_t b = 0; b < kChains; ++b) {
      if (age(newest_[b], now) > kMaxWindow) newest_[b] = empty;
      if (!linked_[b].live(now)) linked_[b] = {empty, empty};
    }
    sweep_at_ = now + kSweepInterval;
  }

  // The first of the 8 positions after `first`, before `now`, that begins
  // with the first 3 bytes at `look` and lies in chain `bucket`; 0 when none does.
  static std::uint32_t oldest_among_first_few(std::uint32_t bucket, const View& view, std::uint32_t first,
                                              std::uint32_t now, const std::uint8_t* look) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    const std::uint8_t* at = view.at(first + 1);
    const std::uint64_t diff = (load64(at) ^ (kOnes * look[0])) | (load64(at + 1) ^ (kOnes * look[1])) |
                               (load64(at + 2) ^ (kOnes * look[2]));
    // A high bit for each byte that is zero in diff (and maybe some just above one).
    std::uint64_t same = (diff - kOnes) & ~diff & (kOnes << 7);
    for (; same != 0; same &= same - 1) {
      const std::uint32_t p = first + 1 + static_cast<std::uint32_t>(std::countr_zero(same)) / 8;
      if (p >= now) return 0;
      if (hash_prefix<Length>(view.at(p)) == bucket) return p;
    }
    return 0;
  }

  std::uint32_t oldest_in_window(std::uint32_t bucket, const View& view, std::uint32_t now,
                                 std::uint32_t newest, Linked& linked, const std::uint8_t* look) {
    // The window's first position is the oldest entry possible: on runs it is
    // the one, and nothing needs skipping.
    const std::uint32_t first = window_start(view, now);
    if (hash_prefix<Length>(view.at(first)) == bucket) {
      if (linked.holds(first, now)) linked.oldest = stamp_of(first);
      return first;
    }
    if (!linked.live(now)) {
      // Nothing linked is left. On a short period (the chain's newest entry a
      // few positions back) the oldest entry is one of the window's first few
      // positions, found by its hash as the first one is, and a walk that
      // ends at it, as walks do there, links nothing. An entry that can match
      // begins with the lookahead's first 3 bytes: only the positions that do
      // are hashed (passing over others whose hashes collide changes no match).
      if (now - newest <= 8) {
        if (const std::uint32_t p = oldest_among_first_few(bucket, view, first, now, look); p != 0) return p;
      }
      // Otherwise link every entry in the window.
      std::uint32_t p = newest;
      for (std::uint32_t older; older_in_window(p, now, older); p = older) {
        newer_[older % kLinks] = stamp_of(p);
        work_ += kLinkWork;
      }
      linked = {stamp_of(p), stamp_of(newest)};
      return p;
    }
    std::uint32_t p = position_of(linked.oldest, now);
    while (now - p > kMaxWindow) {
      p = position_of(newer_[p % kLinks], now);
      work_ += kLinkWork;
    }
    linked.oldest = stamp_of(p);
    return p;
  }

  // Links the entries from `p` (an entry inside the window) up to `newest`,
  // going back from the newest. A walk that skips through a run comes here;
  // the entries of a run follow each other one byte apart (in a short period,
  // a few bytes), and after two links of the same length the next kStretch
  // are checked and made at once, from loads that do not wait on each other,
  // where following them one by one waits on every load in turn. (Done in
  // every linking, the checks cost text more than they saved elsewhere.)
  // Kept out of the walk, which it would otherwise slow by the registers it needs.
  [[gnu::noinline]] void link_back_to(std::uint32_t p, std::uint32_t newest) {
    const Stamp stop = stamp_of(p);
    std::uint32_t last_step = 0;
    for (Stamp q = stamp_of(newest); q != stop;) {
      const Stamp older = older_[q % kLinks];
      const std::uint32_t step = q - older;
      if (step == last_step && q - stop >= kStretch * step && stretch_before(q, step)) {
        link_stretch(q, step);
        q -= kStretch * step;
        continue;
      }
      last_step = step;
      newer_[older % kLinks] = q;
      q = older;
      work_ += kLinkWork;
    }
  }

  // A walk skipped from `from` through a run to its entry `p`, past the part
  // linked before (the steps from entries before `boundary`, where the run
  // began): links the chain from p on, and the run's entries, which follow
  // each other; then the whole chain is linked, and is recorded so for the
  // walks to come. Kept out of the walk, which it would otherwise slow by the
  // registers it needs.
  [[gnu::noinline]] void link_past_run(std::uint32_t from, std::uint32_t p, std::uint32_t boundary,
                                       std::uint32_t newest, std::uint32_t now, Linked& linked) {
    link_back_to(p, newest);
    // The walk's first entry, the chain's oldest: where the linked part
    // begins, or else the boundary itself.
    const std::uint32_t oldest = linked.holds(boundary, now) ? position_of(linked.oldest, now) : boundary;
    link_run(from, p);
    linked = {stamp_of(oldest), stamp_of(newest)};
  }

  // Links the entries from `from` up to `to`, which are every position in
  // between (a run), several at a time.
  void link_run(std::uint32_t from, std::uint32_t to) {
    link_in_order(newer_, from, to, stamp_of(from + 1));
    work_ += (to - from) * kLinkWork / 4;
  }

  // Sets the links of the positions from `from` up to `to` in the ring
  // `links` to `first`, `first` + 1, ...: in pieces that do not wrap around
  // the ring, so that the stores go several at a time.
  static void link_in_order(std::array<Stamp, kLinks>& links, std::uint32_t from, std::uint32_t to, Stamp first) {
    for (std::uint32_t p = from; p < to;) {
      const std::uint32_t slot = p % kLinks;
      const std::uint32_t count = std::min(to - p, kLinks - slot);
      for (std::uint32_t k = 0; k < count; ++k) links[slot + k] = first + (p - from) + k;
      p += count;
    }
  }

  // The same, and records it; joins the part linked before when `p` is in it.
  void link_forward(std::uint32_t p, std::uint32_t newest, std::uint32_t now, Linked& linked) {
    const bool joins = linked.holds(p, now);
    const Stamp stop = joins ? linked.newest : stamp_of(p);
    for (Stamp q = stamp_of(newest); q != stop;) {
      const Stamp older = older_[q % kLinks];
      newer_[older % kLinks] = q;
      q = older;
      work_ += kLinkWork;
    }
    linked = {joins ? linked.oldest : stamp_of(p), stamp_of(newest)};
  }

  // The links of a stretch (see link_back_to), and the longest step between
  // its entries.
  static constexpr std::uint32_t kStretch = 8;
  static constexpr std::uint32_t kLongestStep = 64;

  // Whether the entries before the entry `q`, whose older entry lies `step`
  // before it, go on `step` apart for kStretch links in all. The caller has
  // seen that they all lie in the window.
  bool stretch_before(Stamp q, std::uint32_t step) const {
    if (step > kLongestStep) return false;
    for (std::uint32_t k = 1; k < kStretch; ++k) {
      if (older_[(q - k * step) % kLinks] != q - (k + 1) * step) return false;
    }
    return true;
  }

  // Links such a stretch, from `q` down.
  void link_stretch(Stamp q, std::uint32_t step) {
    for (std::uint32_t k = 0; k < kStretch; ++k) newer_[(q - (k + 1) * step) % kLinks] = q - k * step;
    work_ += kStretch * kLinkWork;
  }

  // Left unset until reset() (the chains) or until written (the links, read
  // only for entries in the window), so that a new index touches no memory
  // it does not use.
  std::array<Stamp, kChains> newest_;
  std::array<Stamp, kLinks> older_;  // the chain's newest entry when this one came
  std::array<Stamp, kLinks> newer_;  // the next newer entry, once linked forward
  std::array<Linked, kChains> linked_;
  std::uint32_t sweep_at_ = 0;  // the position at which the next sweep is due
  std::uint32_t indexed_ = 0;   // positions below this one are added
  std::uint64_t work_ = 0;
};

// The sets of prefix lengths a search can use, longest first. Every set finds
// exactly the same matches; what each costs depends on the data: one index of
// 3-byte prefixes is cheapest on data without repeats, on runs, whose oldest
// candidate reaches the ceiling at once, and on code and game text; 5-byte
// prefixes keep the walks short on text, records and small alphabets, where
// 3-byte chains are long, and 10-byte ones on two symbols. (Sets of 5, 4 and 3
// and of 6, 4 and 3 bytes, kept before, were never faster than these three
// once the first level walked from the newest candidate: 5, 3 was 9 % faster
// on text and 14 % on the small alphabet than 5, 4, 3, as fast on records.)
enum class LevelSet : std::uint8_t { k3, k53, k1063 };
// In the order of the trials: the first runs in full, with nothing to compare
// it to. The 3-byte index comes first, the cheapest to begin with and the
// best on most kinds: with 5, 3 first, zeros and short periods took 1.6 times
// as long and runs 1.3 times, two symbols 5 to 8 % less.
inline constexpr std::array<LevelSet, 3> kLevelSets = {LevelSet::k3, LevelSet::k53, LevelSet::k1063};

// The search over one or more indexes of the window. A match of length L or
// more lies in the chain of every prefix length up to L, so the search asks
// the longest index the lookahead allows and only when no candidate there
// reaches its length goes on to the next, with a ceiling one below that
// length. The 3-byte index, asked first whether it holds anything at all,
// ends the search at once on data without repeats.
//
// The level set is chosen by trying: every set in turn runs for a stretch of
// the data while the work it does is counted, the cheapest runs on, and now
// and then the others are tried again; a trial that is clearly dearer than the
// best known ends early. The choice changes the speed only, never a match.
class Search {
 public:
  Search() = default;

  // Starts the index at `position`: the positions before it that a search
  // from there can reach are indexed (those from view.base on). A search
  // started again further on in the same data goes on with the level set it
  // found best; a trial it was running is dropped.
  void start_at(const View& view, std::uint32_t position) {
    active_ = 0;
    repeat_ = {};
    last_longest_ = {};
    // A level that has indexed nothing at or after `position` goes on from
    // where it was, the positions in between left out: they are the same
    // data, so what it holds from before stays true. One that has indexed
    // beyond starts afresh.
    if (indexed_ > position) stale_ = ~0u;
    indexed_ = position;
    if (trying_) {
      trying_ = false;
      warming_ = false;
      next_trial_ = 0;
    }
    if (known_ != 0 && trials_) {
      settled_ = best_known();
      begin_stretch(settled_, view);
      decide_at_ = processed_ + kSettledLength;
    } else {
      use(set_, view);
      decide_at_ = processed_;
    }
  }

  // Fixes the level set: no more trials.
  void fix_levels(LevelSet set, const View& view) {
    trials_ = false;
    if (set == set_) return;
    set_ = set;
    // While a repeat is followed the index is left as it is; its end makes
    // the set's levels ready (see end_repeat).
    if (repeat_.period == 0) use(set, view);
  }

  // Indexes every position from the last one indexed up to `current` (exclusive).
  void index_up_to(const View& view, std::uint32_t current) {
    if (indexed_ >= current) return;
    with_levels([&](auto&... levels) { index_with(view, current, levels...); });
  }

  // The longest match for the `searchx` bytes (3 to 18) at `current`, the
  // oldest among equally long ones; length 0 when none.
  Match find(const View& view, std::uint32_t current, std::uint32_t searchx) {
    return (this->*find_)(view, current, searchx);
  }

  // How many positions from `current` on, before `end` (at most the view's
  // limit), begin with 3 bytes that no chain holds in their window: a search
  // at any of them would find nothing. They are indexed; the count stops
  // early where the level set is due to be reconsidered.
  std::uint32_t unmatched(const View& view, std::uint32_t current, std::uint32_t end) {
    if (trials_) {
      const std::uint64_t reached = processed_ + (current - indexed_);
      if (reached >= decide_at_) return 0;
      if (decide_at_ - reached < end - current) end = current + static_cast<std::uint32_t>(decide_at_ - reached);
    }
    return with_levels([&](auto&... levels) { return unmatched_with(view, current, end, levels...); });
  }

  LevelSet levels() const { return set_; }

  // The set chosen after the last round of trials; none before the first ends.
  std::optional<LevelSet> settled_levels() const {
    if (round_ == 0) return std::nullopt;
    return settled_;
  }

  // Obtains the tables of every level now, so that a search never fails for
  // memory once it has begun.
  void reserve() {
    allocate(level3_);
    allocate(level5_);
    allocate(level6_);
    allocate(level10_);
  }

  // The same for a search that will use only `set` (see fix_levels).
  void reserve(LevelSet set) {
    const std::uint32_t bits = bits_of(set);
    if (bits & kBit3) allocate(level3_);
    if (bits & kBit5) allocate(level5_);
    if (bits & kBit6) allocate(level6_);
    if (bits & kBit10) allocate(level10_);
  }

 private:
  static constexpr std::uint32_t kBit3 = 1, kBit5 = 2, kBit6 = 4, kBit10 = 8;
  static constexpr std::uint32_t kTrialLength = 8192;   // positions a trial runs at most
  static constexpr std::uint32_t kTrialSample = 1024;   // positions before a trial may end early
  static constexpr std::uint32_t kWarmUp = 1024;        // positions a trial runs before it is measured
  static constexpr std::uint32_t kSettledLength = 1 << 17;  // positions between rounds of trials

  static constexpr std::uint32_t bits_of(LevelSet set) {
    switch (set) {
      case LevelSet::k3: return kBit3;
      case LevelSet::k53: return kBit5 | kBit3;
      case LevelSet::k1063: return kBit10 | kBit6 | kBit3;
    }
    return kBit3;
  }

  // Data that repeats with a period of kMaxPeriod bytes or less all through
  // the window and the lookahead has one longest match, found without a
  // search: the oldest position of the window a whole number of periods back
  // (where the period is the shortest, no older position can match 18 bytes:
  // that would make a shorter period). While the data goes on repeating, each
  // search is that, and the positions are not indexed: when it ends, the
  // index goes on from the window's start, the positions before it left out.
  // The searches go through find_repeating() from when a search finds the
  // longest match among the window's first few positions, where the data may
  // repeat so, to when the next search finds that it does not. (A period no
  // longer than a match is what makes the shortest period the lookahead has
  // the window's too, when the window has one.)
  static constexpr std::uint32_t kMaxPeriod = kMaxMatch;
  struct Repeat {
    std::uint32_t period = 0;      // 0 when the data is not known to repeat
    std::uint32_t checked_to = 0;  // the bytes before it repeat, from the window's start on
    std::uint32_t distance = 0;    // how far back the match lies once the window is full
    std::uint32_t retry_at = 0;    // no period is looked for before this position
  };

  // After a search found an 18-byte match at `longest`. (Near the data's
  // start, where the window is not yet full, a match among its first
  // positions is not noted as a possible repeat; the next ones are.)
  [[gnu::noinline]] void note_longest(std::uint32_t current, std::uint32_t longest) {
    last_longest_ = {current, longest};
    if (current - longest > kMaxWindow - kMaxPeriod && current >= repeat_.retry_at) {
      find_ = &Search::find_repeating;
    } else {
      find_ = &Search::find_after_longest;
    }
  }

  // The search that follows an 18-byte match, and the ones after it while
  // they find the same again (see Longest).
  Match find_after_longest(const View& view, std::uint32_t current, std::uint32_t searchx) {
    if (repeats_last_longest(view, current, searchx)) {
      last_longest_.at = current;
      index_run_up_to(view, current);
      return {kMaxMatch, last_longest_.position};
    }
    find_ = find_function(set_);
    return find(view, current, searchx);
  }

  Match find_repeating(const View& view, std::uint32_t current, std::uint32_t searchx) {
    if (repeat_.period == 0) {
      if (searchx < kMaxMatch || !begin_repeat(view, current)) {
        find_ = find_function(set_);
        return find(view, current, searchx);
      }
    } else if (searchx < kMaxMatch || !repeat_goes_on(view, current)) {
      end_repeat(view, current);
      return find(view, current, searchx);
    }
    const std::uint32_t first = window_start(view, current);
    if (current - first == kMaxWindow) return {kMaxMatch, current - repeat_.distance};
    return {kMaxMatch, first + (current - first) % repeat_.period};
  }

  // Whether the window and the lookahead at `current` repeat with a period;
  // the shortest that the lookahead has is the only one that can be theirs.
  bool begin_repeat(const View& view, std::uint32_t current) {
    std::uint32_t period = 1;
    const std::uint32_t end = current + kMaxMatch;
    while (period <= kMaxPeriod && last_break(view, current, end, period) != 0) ++period;
    if (period > kMaxPeriod) return false;
    if (const std::uint32_t broken = last_break(view, window_start(view, current) + period, current, period)) {
      // No window that holds the break repeats with this period.
      repeat_.retry_at = broken + kMaxWindow;
      return false;
    }
    repeat_.period = period;
    repeat_.checked_to = end;
    repeat_.distance = kMaxWindow - kMaxWindow % period;
    return true;
  }

  bool repeat_goes_on(const View& view, std::uint32_t current) {
    const std::uint32_t end = current + kMaxMatch;
    if (const std::uint32_t broken = last_break(view, repeat_.checked_to, end, repeat_.period)) {
      repeat_.retry_at = broken + kMaxWindow;
      return false;
    }
    repeat_.checked_to = end;
    return true;
  }

  // The index goes on at the window of `current`, the positions skipped
  // before it left out (see ChainIndex::resume).
  void end_repeat(const View& view, std::uint32_t current) {
    repeat_.period = 0;
    indexed_ = current;
    active_ = 0;
    use(set_, view);  // and searches with the set again
  }

  // The last 18-byte match found: a lookahead of the same 18 bytes further on
  // has the same match while it lies in the window, for no position older
  // than it held those bytes then (as on runs, where every item of a run is
  // alike). The positions passed over so are indexed by the next search, up
  // to kLongestLag of them, well inside what the view keeps behind the
  // present position.
  struct Longest {
    std::uint32_t at = 0;        // where the lookahead was
    std::uint32_t position = 0;  // where its match begins
  };
  static constexpr std::uint32_t kLongestLag = 2048;

  bool repeats_last_longest(const View& view, std::uint32_t current, std::uint32_t searchx) const {
    const Longest last = last_longest_;
    if (searchx != kMaxMatch || current - indexed_ > kLongestLag || current - last.at > kLongestLag) return false;
    if (last.position < window_start(view, current)) return false;
    return common_prefix(view.at(current), view.at(last.at), kMaxMatch) == kMaxMatch;
  }

  // Indexes the positions up to `current` when they and the prefixes that
  // begin at them are a run of one byte, as on runs, where items that take
  // the last match follow each other; otherwise leaves them to the next search.
  void index_run_up_to(const View& view, std::uint32_t current) {
    if (current - indexed_ < 8) return;
    with_levels([&](auto&... levels) {
      constexpr std::uint32_t kLongest = std::max({std::remove_reference_t<decltype(levels)>::kLength...});
      if (!(levels.takes(view, indexed_, current) && ...)) return;
      const std::uint32_t length = current - indexed_ + kLongest - 1;
      const std::uint8_t* at = view.at(indexed_);
      if (run_length(at, at[0], at + length) != length) return;
      (levels.add_run(view, indexed_, current), ...);
      processed_ += current - indexed_;
      indexed_ = current;
    });
  }

  // The last position from `from` up to `to` (exclusive) whose byte differs
  // from the one `period` before it; 0 when there is none.
  static std::uint32_t last_break(const View& view, std::uint32_t from, std::uint32_t to, std::uint32_t period) {
    while (to > from) {
      const std::uint32_t count = to - from < 8 ? to - from : 8;
      const std::uint32_t start = to - count;
      const std::uint64_t mask = count == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * count)) - 1;
      const std::uint64_t diff = (load64(view.at(start)) ^ load64(view.at(start - period))) & mask;
      if (diff != 0) return start + static_cast<std::uint32_t>(63 - std::countl_zero(diff)) / 8;
      to = start;
    }
    return 0;
  }

  // The search with one level set, a function of its own so that each stays
  // as lean as a search with fixed levels.
  template <LevelSet Set>
  Match find_in(const View& view, std::uint32_t current, std::uint32_t searchx) {
    if (trials_ && processed_ + (current - indexed_) >= decide_at_) {
      index_up_to(view, current);
      decide(view);
      return find(view, current, searchx);
    }
    work_ += kFindWork;
    if constexpr (Set == LevelSet::k3) return find_with(view, current, searchx, *level3_);
    if constexpr (Set == LevelSet::k53) return find_with(view, current, searchx, *level5_, *level3_);
    if constexpr (Set == LevelSet::k1063) {
      return find_with(view, current, searchx, *level10_, *level6_, *level3_);
    }
  }

  using FindFunction = Match (Search::*)(const View&, std::uint32_t, std::uint32_t);
  static constexpr FindFunction find_function(LevelSet set) {
    switch (set) {
      case LevelSet::k3: return &Search::find_in<LevelSet::k3>;
      case LevelSet::k53: return &Search::find_in<LevelSet::k53>;
      case LevelSet::k1063: return &Search::find_in<LevelSet::k1063>;
    }
    return &Search::find_in<LevelSet::k3>;
  }

  // Calls `f` with the indexes of the active level set, longest first.
  template <typename F>
  std::invoke_result_t<F&, ChainIndex<3>&> with_levels(F f) {
    switch (set_) {
      case LevelSet::k3: return f(*level3_);
      case LevelSet::k53: return f(*level5_, *level3_);
      case LevelSet::k1063: return f(*level10_, *level6_, *level3_);
    }
    return f(*level3_);
  }

  // The chain of every level for the bytes at `at`, longest prefix first; the
  // last is the 3-byte level's.
  template <typename... Levels>
  static std::array<std::uint32_t, sizeof...(Levels)> buckets_of(const std::uint8_t* at) {
    static_assert(std::array{Levels::kLength...}.back() == kMinMatch, "the 3-byte level comes last");
    return {hash_prefix<Levels::kLength>(at)...};
  }

  template <typename... Levels>
  void index_with(const View& view, std::uint32_t current, Levels&... levels) {
    if ((levels.takes(view, indexed_, current) && ...)) {
      // One pass for all levels: the hashes of a position come from the same
      // loads, all taken before the stores into the chains.
      for (std::uint32_t p = indexed_; p < current; ++p) {
        const std::uint8_t* at = view.at(p);
        const auto buckets = buckets_of<Levels...>(at);
        std::size_t i = 0;
        (levels.add_indexed(p, buckets[i++]), ...);
      }
      (levels.done(current), ...);
    } else {
      (levels.index_up_to(view, current), ...);
    }
    processed_ += current - indexed_;
    indexed_ = current;
  }

  template <typename... Levels>
  std::uint32_t unmatched_with(const View& view, std::uint32_t current, std::uint32_t end, Levels&... levels) {
    if (indexed_ < current) index_with(view, current, levels...);
    if (indexed_ == current && (levels.takes(view, current, end) && ...)) {
      return unmatched_in_one_pass(view, current, end, levels...);
    }
    std::uint32_t p = current;
    for (; p < end; ++p) {
      if (indexed_ < p) index_with(view, p, levels...);
      const std::uint8_t* look = view.at(p);
      if (level3_->live(hash_prefix<kMinMatch>(look), p)) break;
      level3_->prefetch_newest(hash_prefix<kMinMatch>(look + 1));
      work_ += kFindWork;
    }
    return p - current;
  }

  // The same where the positions can all be added without the checks of
  // index_with: each is checked, then added with the hashes just taken.
  template <typename... Levels>
  std::uint32_t unmatched_in_one_pass(const View& view, std::uint32_t current, std::uint32_t end,
                                      Levels&... levels) {
    std::uint32_t p = current;
    for (; p < end; ++p) {
      const std::uint8_t* look = view.at(p);
      const auto buckets = buckets_of<Levels...>(look);
      if (level3_->live(buckets.back(), p)) break;
      std::size_t i = 0;
      (levels.add_indexed(p, buckets[i++]), ...);
      level3_->prefetch_newest(hash_prefix<kMinMatch>(look + 1));
    }
    (levels.done(p), ...);
    processed_ += p - current;
    indexed_ = p;
    work_ += (p - current) * kFindWork;
    return p - current;
  }

  template <typename... Levels>
  Match find_with(const View& view, std::uint32_t current, std::uint32_t searchx, Levels&... levels) {
    const std::uint8_t* look = view.at(current);
    // The chains of every level are fetched together, rather than one after
    // the other as the search goes down the levels, and before the positions
    // that the last match passed over are indexed, so that the fetches and
    // the indexing overlap.
    const auto buckets = buckets_of<Levels...>(look);
    constexpr std::uint32_t kLongest = std::max({Levels::kLength...});
    {
      // The first level walks from the newest candidate, without its links forward.
      std::size_t i = 0;
      ((Levels::kLength == kLongest ? levels.prefetch_newest(buckets[i++]) : levels.prefetch(buckets[i++])), ...);
    }
    if (indexed_ < current) index_with(view, current, levels...);
    if (!level3_->live(buckets.back(), current)) {
      // A literal: the next search begins at the next position, and its first
      // load, the newest entry of its 3-byte chain, is a cache miss that
      // nothing before it waits on.
      level3_->prefetch_newest(hash_prefix<kMinMatch>(look + 1));
      return {};
    }
    Match found;
    std::uint32_t ceiling = searchx;
    std::size_t i = 0;
    const bool done = (try_level<Levels::kLength == kLongest>(levels, buckets[i++], view, current, look, searchx,
                                                              ceiling, found) ||
                       ...);
    (void)done;
    return found;
  }

  // One level of the search, `First` when it is the first asked (the only
  // one whose ceiling can be 18); true when it settled the match.
  template <bool First, typename Level>
  bool try_level(Level& level, std::uint32_t bucket, const View& view, std::uint32_t current,
                 const std::uint8_t* look, std::uint32_t searchx, std::uint32_t& ceiling, Match& found) {
    constexpr std::uint32_t kLength = Level::kLength;
    if (kLength > searchx) return false;
    found = level.walk(bucket, view, current, look, ceiling);
    if (found.length >= kLength) {
      if (First && found.length == kMaxMatch) note_longest(current, found.position);
      return true;
    }
    ceiling = kLength - 1;
    if (kLength == kMinMatch) found = {};
    return kLength == kMinMatch;
  }

  // Makes the levels of `set` the active ones; a level that was not active is
  // indexed afresh over the window behind the present position.
  void use(LevelSet set, const View& view) {
    const std::uint32_t wanted = bits_of(set);
    const std::uint32_t from =
        indexed_ > kMaxWindow && indexed_ - kMaxWindow > view.base ? indexed_ - kMaxWindow : view.base;
    activate(level3_, kBit3, wanted, from, view);
    activate(level5_, kBit5, wanted, from, view);
    activate(level6_, kBit6, wanted, from, view);
    activate(level10_, kBit10, wanted, from, view);
    active_ = wanted;
    set_ = set;
    find_ = find_function(set);
  }

  template <typename Level>
  static void allocate(std::unique_ptr<Level>& level) {
    // Not value-initialised: see ChainIndex.
    if (!level) level.reset(new Level);
  }

  template <typename Level>
  void activate(std::unique_ptr<Level>& level, std::uint32_t bit, std::uint32_t wanted, std::uint32_t from,
                const View& view) {
    if ((wanted & bit) == 0 || (active_ & bit) != 0) return;
    allocate(level);
    if ((stale_ & bit) != 0) {
      level->reset(from);
      stale_ &= ~bit;
    } else {
      level->resume(from);
    }
    level->index_up_to(view, indexed_);
  }

  std::uint64_t total_work() const {
    std::uint64_t total = work_;
    if (active_ & kBit3) total += level3_->work();
    if (active_ & kBit5) total += level5_->work();
    if (active_ & kBit6) total += level6_->work();
    if (active_ & kBit10) total += level10_->work();
    return total;
  }

  // The work per 1024 positions since the stretch began.
  std::uint64_t rate_since_start() const {
    const std::uint64_t positions = processed_ - stretch_start_;
    return positions == 0 ? 0 : (total_work() - stretch_work_) * 1024 / positions;
  }

  void begin_stretch(LevelSet set, const View& view) {
    use(set, view);
    stretch_start_ = processed_;
    stretch_work_ = total_work();
  }

  // Called at decide_at_: goes on with the running trial, or ends it or the
  // settled stretch and picks what runs next. A round tries every set but the
  // settled one (the first round tries all), then settles on the cheapest. A
  // trial begins with a warm-up of 1024 positions, not measured: a set's first
  // walks from the oldest candidate link whole chains, which later walks find
  // linked. (A warm-up as long as the window, needed before the first level
  // walked from the newest, made text 4 to 9 % slower and no kind faster.)
  void decide(const View& view) {
    const std::uint64_t ran = processed_ - stretch_start_;
    const std::uint64_t rate = rate_since_start();
    if (warming_) {
      const bool hopeless = known_ != 0 && rate > best_rate() * 3;
      if (!hopeless) {
        if (ran >= kWarmUp) {
          warming_ = false;
          stretch_start_ = processed_;
          stretch_work_ = total_work();
        }
        decide_at_ = processed_ + kTrialSample;
        return;
      }
      record(rate);
    } else if (measuring_) {
      const bool dear = known_ != 0 && rate > best_rate() / 4 * 5;
      if (trying_ && ran < kTrialLength && !dear) {
        decide_at_ = processed_ + kTrialSample;
        return;
      }
      record(rate);
    }
    measuring_ = true;
    while (next_trial_ < kLevelSets.size() && leaves_out(kLevelSets[next_trial_])) ++next_trial_;
    if (next_trial_ < kLevelSets.size()) {
      begin_stretch(kLevelSets[next_trial_++], view);
      decide_at_ = processed_ + kTrialSample;
      trying_ = true;
      warming_ = true;
      return;
    }
    settled_ = best_known();
    begin_stretch(settled_, view);
    // Rounds grow rarer while the data stays alike.
    decide_at_ = processed_ + (kSettledLength << (round_ < 3 ? round_ : 3));
    next_trial_ = 0;
    ++round_;
    trying_ = false;
  }

  // Whether a round leaves out the trial of `set`: the settled set, and the
  // three levels unless the 5-byte level over the 3-byte one measured less
  // than half as dear as the 3-byte level alone. The longer levels paid only
  // where the 5-byte one paid that much (on two symbols: 0.33 of the 3-byte
  // level's work, and then 0.32 of its own); elsewhere their trial cost 1 to
  // 7 % of the whole process, its tables included. A set left out so is
  // forgotten: its rate, from older data, is not to be compared with theirs.
  bool leaves_out(LevelSet set) {
    if (round_ > 0 && set == settled_) return true;
    if (set != LevelSet::k1063) return false;
    if (!known(LevelSet::k3) || !known(LevelSet::k53) || rate_of(LevelSet::k53) * 2 < rate_of(LevelSet::k3)) {
      return false;
    }
    known_ &= ~bit_of(set);
    return true;
  }

  static std::uint32_t bit_of(LevelSet set) { return 1u << static_cast<unsigned>(set); }
  bool known(LevelSet set) const { return (known_ & bit_of(set)) != 0; }
  std::uint64_t rate_of(LevelSet set) const { return rate_[static_cast<std::size_t>(set)]; }

  void record(std::uint64_t rate) {
    rate_[static_cast<std::size_t>(set_)] = rate;
    known_ |= bit_of(set_);
  }

  std::uint64_t best_rate() const { return rate_of(best_known()); }

  LevelSet best_known() const {
    LevelSet best = LevelSet::k3;
    std::uint64_t best_rate = UINT64_MAX;
    for (LevelSet set : kLevelSets) {
      if (known(set) && rate_of(set) < best_rate) {
        best = set;
        best_rate = rate_of(set);
      }
    }
    return best;
  }

 private:
  std::unique_ptr<ChainIndex<3>> level3_;
  std::unique_ptr<ChainIndex<5>> level5_;
  std::unique_ptr<ChainIndex<6>> level6_;
  std::unique_ptr<ChainIndex<10>> level10_;
  std::uint32_t active_ = 0;
  std::uint32_t stale_ = ~0u;  // levels whose tables must be emptied before use
  LevelSet set_ = kLevelSets[0];
  FindFunction find_ = find_function(kLevelSets[0]);
  std::uint32_t indexed_ = 0;  // positions below this one are indexed
  std::uint64_t work_ = 0;

  bool trials_ = true;
  bool measuring_ = false;  // whether the running stretch is measured
  bool trying_ = false;     // whether it is a trial
  bool warming_ = false;    // whether the trial is still warming up
  std::uint32_t round_ = 0;
  LevelSet settled_ = LevelSet::k3;
  std::size_t next_trial_ = 0;
  std::uint64_t processed_ = 0;   // positions indexed since the search was made
  std::uint64_t decide_at_ = 0;   // the count of processed positions at which decide() runs
  std::uint64_t stretch_start_ = 0;
  std::uint64_t stretch_work_ = 0;
  std::array<std::uint64_t, kLevelSets.size()> rate_{};
  std::uint32_t known_ = 0;
  Repeat repeat_;
  Longest last_longest_;
};

}  // namespace zv::detail
