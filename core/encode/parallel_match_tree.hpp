// The longest match at every position, for the smallest-output parser, found
// on several threads. The match MatchTree gives at a position depends only on
// the bytes of the window and the lookahead, not on how the tree came to hold
// them, so the data is read in regions of 64 KiB and each region's matches are
// found by a thread of its own, in a tree that first takes in the 4095 bytes
// before the region. The matches are handed out in order, the same as a
// MatchTree asked at every position gives them. Only a few regions are in
// memory at a time (the threads and two more), whatever the length of the data.
//
// From 6 threads on, and while the calling thread finds the regions' matches
// done when it gets to them, each thread also runs the shortest-path step of
// the smallest-output parser over its region, from 1024 positions before it as
// if the data began there: where the search's own ways in, just before the
// region, differ from those by one total throughout, the ways in over the
// region differ by it too, and the search takes them from here.
#pragma once

#include <cstdint>
#include <memory>

#include "io.hpp"
#include "match_finder.hpp"
#include "shortest_path_step.hpp"

namespace zv {

class ParallelMatchTree {
 public:
  // `threads` counts the calling thread, which finds the first region's matches
  // itself and any that no other thread has begun when it gets there; more
  // than 8 are taken as 8. Threads are started only for regions there are; a
  // failure to start one, or to get its memory, leaves its regions to the
  // others.
  ParallelMatchTree(Source& data, unsigned threads);
  ~ParallelMatchTree();
  ParallelMatchTree(const ParallelMatchTree&) = delete;
  ParallelMatchTree& operator=(const ParallelMatchTree&) = delete;

  // Whether the data holds a byte at `position`. Positions are asked in
  // order, each after the one before it (from 4078): past a region's end the
  // next region is taken, waiting for its matches when they are still sought.
  bool has(std::uint32_t position) { return position < end_ || next_region(position); }

  // The byte at `position` and the longest match there (has(position)).
  std::uint8_t byte(std::uint32_t position) const { return bytes_[position - base_]; }
  Match longest(std::uint32_t position) const {
    const std::uint32_t found = found_[position - start_];
    return {found >> 16, position - (found & 0xFFFF)};
  }

  // The first position of the region being handed out, where has() last
  // moved on to a new one.
  std::uint32_t region_start() const { return start_; }

  // Whether the region's thread ran the shortest-path step ahead (from 6
  // threads on, every region's but the first's), and what it gave: the way
  // into `position` (from 1024 before the region to its end), and the queue
  // of references that reach past its end.
  bool ran_ahead() const { return ahead_ != nullptr; }
  detail::Way way_ahead(std::uint32_t position) const { return ahead_[position - ahead_first_]; }
  const detail::Reaching& reaching_ahead() const;

  struct Region;
  class Regions;

 private:
  bool next_region(std::uint32_t position);

  std::unique_ptr<Regions> regions_;
  Region* head_ = nullptr;  // the region being handed out
  // The head's, for the calls above.
  const std::uint8_t* bytes_ = nullptr;
  const std::uint32_t* found_ = nullptr;
  std::uint32_t base_ = 0;
  std::uint32_t start_ = 0;
  std::uint32_t end_ = 0;
  const std::uint32_t* ahead_ = nullptr;
  std::uint32_t ahead_first_ = 0;
};

}  // namespace zv
