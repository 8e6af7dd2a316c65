// The search behind the match finder, over bytes held in memory: the level
// sets of chain indexes it can use, the one it picks by trials, and the
// shortcuts on runs and on repeating data. Used by MatchFinder and by the
// parallel greedy parser; not part of the core's interface.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>

#include "chain_index.hpp"
#include "chain_stamps.hpp"
#include "format.hpp"
#include "match_finder.hpp"
#include "search_work.hpp"
#include "window_view.hpp"

namespace zv::detail {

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
