#include "smallest_parse.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "match_tree.hpp"
#include "packed_file.hpp"
#include "parallel_match_tree.hpp"
#include "shortest_path_step.hpp"

namespace zv {

namespace {

using detail::Reaching;
using detail::step_of;
using detail::total_of;
using detail::way;
using detail::Way;

// Every parse passes through one of any kMaxMatch consecutive positions, since
// no item is longer: the last kMaxMatch decided positions stand for all parses.
constexpr std::uint32_t kFrontier = kMaxMatch;

// How often the paths are checked for a meeting point, in positions (at most
// a quarter of a block, so that a block sees checks before it is full);
// doubled after every check that finds none, up to half a block, and back to
// the first interval after one that does.
constexpr std::size_t kFirstCheck = 1024;

// What a forced decision leaves undecided behind the frontier, at most.
constexpr std::uint32_t kKeptBehind = 4096;

// What is known of the items that start at a position.
struct Start {
  std::uint8_t byte;       // the literal
  std::uint8_t longest;    // the longest match's length, 0 when there is none
  std::uint16_t distance;  // and how far back its source lies
  bool greedy;             // whether the greedy parse starts an item here
};

// The shortest-path search over the data's positions. Moving forward, every
// position gets its best way in: a literal from the position before it, or
// the best reference that reaches it. Following the ways in back from the end
// gives the parse whose items start as late as possible among those of the
// least total.
//
// The ways into the last positions mostly meet soon behind them; no parse of
// the whole data can avoid such a meeting point, so the items up to it are
// written and forgotten, and the search holds only what lies beyond.
//
// The matches come from a MatchTree or a ParallelMatchTree, asked at every
// position in turn.
template <class Finder>
class ShortestPath {
 public:
  ShortestPath(Finder& finder, GroupEmitter& out, const SmallestOptions& options)
      : finder_(finder), out_(out), block_(std::clamp(options.block, kSmallestBlock, kLargestBlock)) {}

  void run() {
    std::uint32_t p = kPrefill;
    base_ = p;
    hold(p);
    ways_[0] = way(0, 0);
    // At the top of the loop the position has its way in and is checked.
    while (finder_.has(p)) {
      const auto due = static_cast<std::uint32_t>(std::min<std::size_t>(next_check_, base_ + block_));
      p = walk(p, due);
      if (p < due) break;  // the data ended
      if (p >= next_check_) check(p);
      if (p - base_ >= block_) decide(p);
    }
    write_up_to(p);
  }

 private:
  // Takes the match at `p` and those after it, and gives each next position
  // its way in, up to `due` or the end of the data; returns the position
  // reached. Until `due` nothing is checked or decided, so the base stays
  // and everything the loop needs is held in locals: the bytes stored into
  // the starts could otherwise alias any field, which would be read again.
  std::uint32_t walk(std::uint32_t p, std::uint32_t due) {
    hold(due);
    const std::uint32_t base = base_;
    Way* const ways = ways_.data();
    Start* const starts = starts_.data();
    Reaching reaching = reaching_;
    std::uint32_t greedy_next = greedy_next_;
    do {
      if constexpr (kInRegions) {
        if (p == finder_.region_start()) enter_region(p, reaching);
      }
      const Match match = finder_.longest(p);
      const bool greedy = p == greedy_next;
      starts[p - base] = {finder_.byte(p), static_cast<std::uint8_t>(match.length),
                          static_cast<std::uint16_t>(match.length > 0 ? p - match.position : 0), greedy};
      if (greedy) greedy_next += std::max(match.length, 1u);
      ++p;
      if constexpr (kInRegions) {
        ways[p - base] = adopting_ ? adopted_way(p) : way_in(p, p - base, ways, starts, reaching);
      } else {
        ways[p - base] = way_in(p, p - base, ways, starts, reaching);
      }
    } while (p < due && finder_.has(p));
    reaching_ = reaching;
    greedy_next_ = greedy_next;
    return p;
  }

  // Whether the matches come in regions whose threads ran the step ahead.
  static constexpr bool kInRegions = requires(const Finder& finder) { finder.ran_ahead(); };

  // At the start of a region: the ways in that its thread gave the 18
  // positions before it and the start differ from this search's by one total
  // throughout (the thread's paths have met these by then), so every way in
  // over the region differs by it too and is taken from there, with the same
  // step. The queue of references that reach past the region's end is then
  // taken over from the thread as well, into `reaching`. Only where the
  // search has not moved its base within 18 positions before: a base cuts off
  // the references from before it, which the thread's step did not see.
  void enter_region(std::uint32_t start, Reaching& reaching)
    requires kInRegions
  {
    if (adopting_) reaching = reaching_after_;  // the previous region's, at its end
    adopting_ = false;
    if (!finder_.ran_ahead() || start - base_ < kFrontier) return;
    const auto difference = [this](std::uint32_t q) {
      return static_cast<std::int64_t>(total_of(ways_[q - base_])) -
             static_cast<std::int64_t>(total_of(finder_.way_ahead(q)));
    };
    const std::int64_t shift = difference(start);
    for (std::uint32_t q = start - kFrontier; q < start; ++q) {
      if (difference(q) != shift) return;
    }
    adopting_ = true;
    shift_ = shift;
    reaching_after_ = finder_.reaching_ahead();
    reaching_after_.shift_totals(shift);
  }

  Way adopted_way(std::uint32_t position) const
    requires kInRegions
  {
    const Way ahead = finder_.way_ahead(position);
    return way(total_of(ahead) + static_cast<std::uint64_t>(shift_), step_of(ahead));
  }

  // Room for the positions up to `last`.
  void hold(std::uint32_t last) {
    const std::size_t needed = last - base_ + 1;
    if (needed > ways_.size()) grow(needed);
    held_ = std::max(held_, needed);
  }

  void grow(std::size_t needed) {
    const std::size_t grown = std::max(needed, std::min(2 * ways_.size(), block_ + kMaxMatch));
    ways_.resize(grown);
    starts_.resize(grown);
  }

  // The best way into `position` (at index i), from the literal before it and
  // the best reference that reaches it; the position 3 before it begins to
  // reach.
  static Way way_in(std::uint32_t position, std::size_t i, const Way* ways, const Start* starts,
                    Reaching& reaching) {
    const auto longest_at = [starts](std::size_t j) { return std::uint32_t{starts[j].longest}; };
    return detail::way_in(position, i, ways, longest_at, reaching);
  }

  void arrive(std::uint32_t position) {
    const std::size_t i = position - base_;
    ways_[i] = way_in(position, i, ways_.data(), starts_.data(), reaching_);
  }

  std::size_t first_check() const { return std::min(kFirstCheck, block_ / 4); }

  std::uint32_t item_start(std::uint32_t end) const { return end - step_of(ways_[end - base_]); }

  // Positions up to `decided` have their best ways in: when the paths to the
  // last kFrontier of them meet, everything up to the meeting point is written.
  void check(std::uint32_t decided) {
    const std::uint32_t meeting = meeting_point(decided);
    if (meeting > base_) {
      write_up_to(meeting);
      check_every_ = first_check();
    } else {
      check_every_ = std::min(check_every_ * 2, block_ / 2);
    }
    next_check_ = decided + static_cast<std::uint32_t>(check_every_);
  }

  // The latest position that the paths to every position of the frontier
  // (`decided` and the kFrontier positions before it) pass through. Every
  // frontier position is at or after it, so no reference that can still
  // reach further begins before it.
  std::uint32_t meeting_point(std::uint32_t decided) const {
    std::array<std::uint32_t, kFrontier + 1> heads{};
    std::size_t count = 0;
    for (std::uint32_t q = std::max(base_, decided - std::min(decided, kFrontier)); q <= decided; ++q) {
      heads[count++] = q;
    }
    // The latest head steps back until every path has joined another.
    while (count > 1) {
      const auto latest = std::max_element(heads.begin(), heads.begin() + count);
      const std::uint32_t back = item_start(*latest);
      *latest = heads[--count];
      if (std::find(heads.begin(), heads.begin() + count, back) == heads.begin() + count) {
        heads[count++] = back;
      }
    }
    return heads[0];
  }

  // The paths have not met over a whole block: the items are written up to
  // a position some way behind the frontier where the greedy parse starts an
  // item. Whatever is decided so is then the best parse through every such
  // position, and the greedy parse passes through them all: never larger.
  void decide(std::uint32_t decided) {
    const auto behind = static_cast<std::uint32_t>(std::min<std::size_t>(block_ / 2, kKeptBehind));
    std::uint32_t chosen = decided - behind;
    while (!starts_[chosen - base_].greedy) --chosen;
    write_up_to(chosen);
    // Not every path runs through the new base: the search from it is run
    // again over the matches already found.
    reaching_.clear();
    adopting_ = false;
    for (std::uint32_t q = base_ + 1; q <= decided; ++q) arrive(q);
    check_every_ = first_check();
    next_check_ = decided + static_cast<std::uint32_t>(check_every_);
  }

  // Writes the path from the base to `end` and makes `end` the base.
  void write_up_to(std::uint32_t end) {
    path_.clear();
    for (std::uint32_t q = end; q > base_; q = item_start(q)) path_.push_back(q);
    std::uint32_t start = base_;
    for (auto it = path_.rbegin(); it != path_.rend(); ++it) {
      const Start& item = starts_[start - base_];
      const std::uint32_t length = *it - start;
      if (length == 1) {
        out_.literal(item.byte);
      } else {
        out_.reference(start - item.distance, length);
      }
      start = *it;
    }
    forget_before(end);
  }

  void forget_before(std::uint32_t position) {
    const auto drop = static_cast<std::ptrdiff_t>(position - base_);
    const auto to = static_cast<std::ptrdiff_t>(held_);
    std::copy(ways_.begin() + drop, ways_.begin() + to, ways_.begin());
    std::copy(starts_.begin() + drop, starts_.begin() + to, starts_.begin());
    held_ -= static_cast<std::size_t>(drop);
    base_ = position;
  }

  Finder& finder_;
  GroupEmitter& out_;
  std::size_t block_;
  std::size_t check_every_ = first_check();
  std::uint32_t next_check_ = kPrefill + static_cast<std::uint32_t>(check_every_);
  std::uint32_t greedy_next_ = kPrefill;  // where the greedy parse starts its next item
  Reaching reaching_;
  // While the ways in over a region are taken from its thread: by how much
  // their totals differ, and the queue at the region's end.
  bool adopting_ = false;
  std::int64_t shift_ = 0;
  Reaching reaching_after_;

  // Everything before the base is written; the base is held at index 0.
  std::uint32_t base_ = 0;
  std::size_t held_ = 0;  // positions base_ to base_ + held_ - 1 are in use
  std::vector<Way> ways_;
  std::vector<Start> starts_;
  std::vector<std::uint32_t> path_;
};

}  // namespace

void smallest_parse(Source& data, GroupEmitter& out, const SmallestOptions& options) {
  if (options.threads > 1) {
    ParallelMatchTree finder(data, options.threads);
    ShortestPath(finder, out, options).run();
  } else {
    MatchTree finder(data);
    ShortestPath(finder, out, options).run();
  }
}

Parser smallest_parser(const SmallestOptions& options) {
  return [options](Source& data, GroupEmitter& out) { smallest_parse(data, out, options); };
}

std::vector<std::uint8_t> pack_smallest(std::span<const std::uint8_t> data,
                                        const SmallestOptions& options) {
  std::vector<std::uint8_t> packed;
  PackedFile file;
  {
    MemorySource source(data);
    VectorSink sink(packed);
    file = write_packed(source, static_cast<std::uint32_t>(data.size()), sink, smallest_parser(options));
  }
  file.header.write(packed.data());
  return packed;
}

}  // namespace zv
