// The staging data (the prefill, then the data) as the match searches see it:
// read from a source in large blocks, of which only the 4096 bytes before the
// position last reached and the 17 after it must stay, so that memory is fixed
// whatever the length of the data. Positions are absolute: the first data
// byte is at 4078.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "format.hpp"
#include "io.hpp"

namespace zv {

class StagingWindow {
 public:
  // A failed allocation throws here, before the caller has written anything.
  explicit StagingWindow(Source& data);

  // Whether the data holds a byte at `position`; reads ahead as needed.
  bool has(std::uint32_t position) {
    if (!ended_ && position + kMaxMatch > limit()) reach(position);
    return position < limit();
  }

  // The bytes from 4096 before the position last passed to has() up to 17
  // after it, within the data; 64 readable bytes follow the last of them, so
  // that word loads near the end stay inside.
  std::uint8_t byte(std::uint32_t position) const { return bytes_[position - base_]; }
  const std::uint8_t* at(std::uint32_t position) const { return bytes_.data() + (position - base_); }
  const std::uint8_t* data() const { return bytes_.data(); }

  std::uint32_t base() const { return base_; }  // the absolute position of data()[0]
  std::uint32_t limit() const { return base_ + static_cast<std::uint32_t>(filled_); }

 private:
  void reach(std::uint32_t position);
  void top_up();

  Source& source_;
  std::vector<std::uint8_t> bytes_;
  std::uint32_t base_ = 0;
  std::size_t filled_ = kPrefill;  // the prefill's zeros are there from the start
  bool ended_ = false;
};

}  // namespace zv
