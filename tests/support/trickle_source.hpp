// A source that hands out its bytes one at a time, so that every sequence a
// reader parses crosses a block edge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "io.hpp"

namespace zvtest {

class TrickleSource final : public zv::Source {
 public:
  explicit TrickleSource(const std::string& data) : data_(data) {}

 private:
  bool refill() override {
    if (pos_ == data_.size()) return false;
    next_ = reinterpret_cast<const std::uint8_t*>(data_.data()) + pos_++;
    end_ = next_ + 1;
    return true;
  }
  const std::string& data_;
  std::size_t pos_ = 0;
};

}  // namespace zvtest
