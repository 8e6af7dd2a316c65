#include "smallest_parse.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "match_tree.hpp"
#include "packed_file.hpp"

namespace zv {

namespace {

constexpr std::int32_t kLiteralBits = 9;
constexpr std::int32_t kReferenceBits = 17;

// A position's best way in: the least total (in bits) of a parse from the
// base (the position the items are written up to) to it, times 32, plus the
// length of that parse's last item (1 for a literal). The smaller word wins,
// so of two ways in with the same total the one whose last item is shorter,
// which starts later, wins. The totals of a block fit: a literal at every
// position costs at most 9 bits each, and 4 Mi positions of 9 bits, times 32,
// stay below 2^31.
using Way = std::int32_t;
constexpr unsigned kStepBits = 5;
constexpr Way kStepMask = (Way{1} << kStepBits) - 1;

constexpr Way way(Way total, std::uint32_t step) { return total << kStepBits | static_cast<Way>(step); }
constexpr Way total_of(Way w) { return w >> kStepBits; }
constexpr std::uint32_t step_of(Way w) { return static_cast<std::uint32_t>(w & kStepMask); }
// A position that no way reaches yet.
constexpr Way kNoWay = std::numeric_limits<Way>::max();
static_assert((std::int64_t{kLargestBlock} + 2 * kMaxMatch) * 9 * 32 < std::int64_t{kNoWay});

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
// position's best way in is final once the positions before it have been
// left: each offers a literal to the position after it and a reference to
// every position its longest match reaches, and the best offer stays.
// Following the ways in back from the end gives the parse whose items start
// as late as possible among those of the least total.
//
// The ways into the last positions mostly meet soon behind them; no parse of
// the whole data can avoid such a meeting point, so the items up to it are
// written and forgotten, and the search holds only what lies beyond.
class ShortestPath {
 public:
  ShortestPath(Source& data, GroupEmitter& out, const SmallestOptions& options)
      : finder_(data), out_(out), block_(std::clamp(options.block, kSmallestBlock, kLargestBlock)) {}

  void run() {
    std::uint32_t p = kPrefill;
    base_ = p;
    hold(p);
    ways_[0] = way(0, 0);
    for (;;) {
      if (p >= next_check_) check(p);
      if (p - base_ >= block_) decide(p);
      if (!finder_.has(p)) break;
      const Match match = finder_.longest(p);
      starts_[p - base_] = {finder_.byte(p), static_cast<std::uint8_t>(match.length),
                            static_cast<std::uint16_t>(match.length > 0 ? p - match.position : 0),
                            p == greedy_next_};
      if (p == greedy_next_) greedy_next_ += std::max(match.length, 1u);
      hold(p + kMaxMatch);
      leave(p);
      ++p;
    }
    write_up_to(p);
  }

 private:
  // Room for the positions up to `last`; those newly held have no way in yet.
  void hold(std::uint32_t last) {
    const std::size_t needed = last - base_ + 1;
    if (needed <= held_) return;
    if (needed > ways_.size()) grow(needed);
    std::fill(ways_.begin() + static_cast<std::ptrdiff_t>(held_),
              ways_.begin() + static_cast<std::ptrdiff_t>(needed), kNoWay);
    held_ = needed;
  }

  void grow(std::size_t needed) {
    const std::size_t grown = std::max(needed, std::min(2 * ways_.size(), block_ + kMaxMatch + 1));
    ways_.resize(grown);
    starts_.resize(grown);
  }

  // `position` has its best way in: the ways out of it, a literal and a
  // reference of every length its longest match allows, may improve the best
  // ways into the positions they lead to. The smaller word wins, so of equal
  // totals the shorter item, the one that starts later, stays.
  void leave(std::uint32_t position) {
    const std::size_t i = position - base_;
    Way* const ahead = ways_.data() + i;
    const Way total = total_of(ahead[0]);
    ahead[1] = std::min(ahead[1], way(total + kLiteralBits, 1));
    const Way reference = way(total + kReferenceBits, 0);
    const std::uint32_t longest = starts_[i].longest;
    // (Offering all 16 lengths, masked past the longest, to spare the loop's
    // end a jump cost more than the jump.)
    for (std::uint32_t length = kMinMatch; length <= longest; ++length) {
      ahead[length] = std::min(ahead[length], reference + static_cast<Way>(length));
    }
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
    std::fill(ways_.begin() + 1, ways_.begin() + static_cast<std::ptrdiff_t>(held_), kNoWay);
    for (std::uint32_t q = base_; q < decided; ++q) leave(q);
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

  // Makes `position` the base: the totals are counted from it on.
  void forget_before(std::uint32_t position) {
    const auto drop = static_cast<std::ptrdiff_t>(position - base_);
    const auto to = static_cast<std::ptrdiff_t>(held_);
    const Way passed = way(total_of(ways_[static_cast<std::size_t>(drop)]), 0);
    std::transform(ways_.begin() + drop, ways_.begin() + to, ways_.begin(),
                   [passed](Way w) { return w == kNoWay ? w : w - passed; });
    std::copy(starts_.begin() + drop, starts_.begin() + to, starts_.begin());
    held_ -= static_cast<std::size_t>(drop);
    base_ = position;
  }

  MatchTree finder_;
  GroupEmitter& out_;
  std::size_t block_;
  std::size_t check_every_ = first_check();
  std::uint32_t next_check_ = kPrefill + static_cast<std::uint32_t>(check_every_);
  std::uint32_t greedy_next_ = kPrefill;  // where the greedy parse starts its next item

  // Everything before the base is written; the base is held at index 0.
  std::uint32_t base_ = 0;
  std::size_t held_ = 0;  // positions base_ to base_ + held_ - 1 are in use
  std::vector<Way> ways_;
  std::vector<Start> starts_;
  std::vector<std::uint32_t> path_;
};

}  // namespace

void smallest_parse(Source& data, GroupEmitter& out, const SmallestOptions& options) {
  ShortestPath(data, out, options).run();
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
