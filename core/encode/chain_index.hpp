// One index of the window by prefixes of one length: its chains, the walk
// that finds the best candidate in a chain, and the links forward that the
// walk from the oldest makes; not part of the core's interface.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <optional>

#include "chain_stamps.hpp"
#include "format.hpp"
#include "match_finder.hpp"
#include "search_work.hpp"
#include "window_view.hpp"

namespace zv::detail {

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

}  // namespace zv::detail
