// The longest match at every position, for the smallest-output parser: a
// search that is asked at each position in turn, where the match finder's
// chains would be walked in full. Positions are absolute (the first data byte
// at 4078); matches are those of MatchFinder: 3 to 18 bytes from a source 1 to
// 4095 bytes back, the prefill included, running on into the bytes copied.
#pragma once

#include <cstdint>
#include <vector>

#include "format.hpp"
#include "io.hpp"
#include "match_finder.hpp"
#include "staging_window.hpp"

namespace zv {

// The window's positions, kept in binary trees ordered by the 18 bytes that
// follow each position, one tree for every hash of the first five; each tree
// is rooted at its newest position and every position is newer than those
// below it. Inserting a position walks from the root to where it belongs and
// meets on the way the window's positions that share the longest run with it.
// Runs of three and four bytes come from chains of the positions by their
// first three and first four bytes, newest first.
//
// Of the sources of equally long matches, the newest (nearest) is given.
// Memory is fixed, whatever the length of the data.
class MatchTree {
 public:
  explicit MatchTree(Source& data);

  // Whether the data holds a byte at `position`; reads ahead as needed.
  bool has(std::uint32_t position) { return window_.has(position); }

  // The byte at `position`, from 4096 bytes before the position last passed
  // to has() up to 17 bytes after it, within the data.
  std::uint8_t byte(std::uint32_t position) const { return window_.byte(position); }

  // The longest match at `position`, a data position (has(position)). Every
  // data position is asked, in turn, from 4078 on: each is added to the
  // window as it is asked.
  Match longest(std::uint32_t position) {
    if (added_ < position) add_up_to(position);
    added_ = position + 1;
    return insert(position);
  }

 private:
  const std::uint8_t* at(std::uint32_t position) const { return window_.at(position); }

  void add_up_to(std::uint32_t position);
  Match insert(std::uint32_t position);
  Match newest_run(std::uint32_t position, std::uint32_t length) const;

  StagingWindow window_;

  std::uint32_t added_ = 0;             // positions below it are in the window's indexes
  std::uint32_t previous_ = 0;          // the longest match of the position added last
  std::vector<std::uint32_t> roots_;   // by hash of five bytes: the newest position, or none
  std::vector<std::uint32_t> below_;   // by ring slot: the trees' two branches (smaller, larger)
  std::vector<std::uint32_t> newest_;  // by length and hash of as many bytes: the newest position
  std::vector<std::uint32_t> older_;   // by length and ring slot: the next older one of that hash
};

}  // namespace zv
