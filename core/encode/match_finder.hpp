// The match finder: for a position of the data, the longest run of 3 to 18
// bytes that the window (the 4095 bytes before it, the prefill included)
// offers, the oldest among equally long ones. A match may run on past the
// position into the bytes it copies, as a reference may.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "format.hpp"
#include "io.hpp"
#include "staging_window.hpp"

namespace zv {

namespace detail {
struct View;
}  // namespace detail

// `length` bytes copied from absolute position `position`; length 0 when the
// window offers no run of 3 bytes or more.
struct Match {
  std::uint32_t length = 0;
  std::uint32_t position = 0;
};

// Reads the data (everything after the prefill) through a StagingWindow, so
// memory is fixed whatever the length of the data. Positions are absolute: the
// first data byte is at 4078.
class MatchFinder {
 public:
  // A failed allocation throws here, before the caller has written anything.
  explicit MatchFinder(Source& data);
  ~MatchFinder();
  MatchFinder(const MatchFinder&) = delete;
  MatchFinder& operator=(const MatchFinder&) = delete;

  // Whether the data holds a byte at `position`; reads ahead as needed.
  bool has(std::uint32_t position) { return window_.has(position); }

  // The byte at `position`, from 4096 bytes before the position last passed
  // to has() or longest() up to 17 bytes after it, within the data.
  std::uint8_t byte(std::uint32_t position) const { return window_.byte(position); }
  // The bytes from `position` on, as far as byte() reaches.
  const std::uint8_t* bytes_at(std::uint32_t position) const { return window_.at(position); }

  // The longest match for the bytes from `position` on, which must be a data
  // position (has(position)). Positions passed here never decrease; calling it
  // at every position costs little more than the index upkeep.
  Match longest(std::uint32_t position);

  // How many positions from `position` on (a data position, past the last
  // one passed to longest()) have no match; fewer than 16 at a time. As
  // longest() at each of them, but cheaper on data without repeats.
  std::uint32_t unmatched(std::uint32_t position);

 private:
  class Index;

  detail::View view() const;

  StagingWindow window_;
  std::unique_ptr<Index> index_;
};

}  // namespace zv
