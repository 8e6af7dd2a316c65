// A sink that counts the bytes handed to it and keeps none, so that a
// benchmark measures only the work that produces them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "io.hpp"

namespace zvbench {

class CountingSink final : public zv::Sink {
 public:
  std::uint64_t written = 0;

 private:
  bool drain(const std::uint8_t*, std::size_t count) override {
    written += count;
    return true;
  }
};

}  // namespace zvbench
