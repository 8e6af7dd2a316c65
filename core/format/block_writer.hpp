// Output gathered in a block of its own and handed to a Sink a whole block at
// a time: one room check per piece instead of a call per byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <span>
#include <string_view>

#include "io.hpp"

namespace zv {

class BlockWriter {
 public:
  static constexpr std::size_t kBlockSize = 1 << 14;
  // The largest piece that reserve() hands out.
  static constexpr std::size_t kLargestPiece = 1024;

  explicit BlockWriter(Sink& out) : out_(out) {}
  // Its owner flushes before it uses what was written; this is the last
  // resort, which must not throw, nor work for an output being abandoned.
  ~BlockWriter() {
    if (std::uncaught_exceptions() > 0) return;
    try {
      flush();
    } catch (...) {  // memory exhausted: the owners flush first, where it is reported
    }
  }
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  // Room for `count` bytes (at most kLargestPiece) at the returned place; the
  // bytes written there count once advance() is told how many they were.
  std::uint8_t* reserve(std::size_t count) {
    if (kBlockSize - used_ < count) flush();
    return block_.data() + used_;
  }
  void advance(std::size_t count) { used_ += count; }

  void put(std::uint8_t byte) { *reserve(1) = byte; ++used_; }
  void put(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > kLargestPiece) {
      flush();
      out_.write(bytes);
      return;
    }
    std::memcpy(reserve(bytes.size()), bytes.data(), bytes.size());
    used_ += bytes.size();
  }
  void put(std::string_view text) {
    put(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }

  // Hands what is gathered to the sink.
  void flush() {
    if (used_ == 0) return;
    out_.write(block_.data(), used_);
    used_ = 0;
  }

  Sink& sink() { return out_; }

 private:
  Sink& out_;
  std::array<std::uint8_t, kBlockSize> block_{};
  std::size_t used_ = 0;
};

}  // namespace zv
