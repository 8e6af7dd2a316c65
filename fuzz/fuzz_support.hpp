// What the fuzz targets share: a source that hands its bytes out in awkward
// blocks, sinks that keep a bounded prefix or fail on purpose, and the report
// of a mismatch, which aborts so that libFuzzer keeps the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "expand.hpp"
#include "io.hpp"

namespace zvfuzz {

using Bytes = std::vector<std::uint8_t>;

// Prints what differed and where, then aborts.
[[noreturn]] inline void mismatch(const char* what, std::size_t offset, int expected, int got) {
  std::fprintf(stderr, "MISMATCH: %s at offset %zu: expected %d, got %d\n", what, offset, expected,
               got);
  std::abort();
}

[[noreturn]] inline void mismatch(const char* what) {
  std::fprintf(stderr, "MISMATCH: %s\n", what);
  std::abort();
}

// Compares two byte strings; on a difference names the first differing offset.
inline void expect_same_bytes(const char* what, std::span<const std::uint8_t> expected,
                              std::span<const std::uint8_t> got) {
  const std::size_t common = expected.size() < got.size() ? expected.size() : got.size();
  for (std::size_t i = 0; i < common; ++i) {
    if (expected[i] != got[i]) mismatch(what, i, expected[i], got[i]);
  }
  if (expected.size() != got.size()) {
    mismatch(what, common, static_cast<int>(expected.size()), static_cast<int>(got.size()));
  }
}

// The packed file must expand, undamaged, to `data`.
inline void expect_expands_to(std::span<const std::uint8_t> packed, std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> expanded;
  zv::ExpandResult result;
  {
    zv::MemorySource in(packed);
    zv::VectorSink out(expanded);
    result = zv::Expand(in, out);
  }
  if (result.damaged()) mismatch("the packed data reads as damaged");
  expect_same_bytes("round trip through Expand", data, expanded);
}

// Hands the bytes out in blocks whose sizes cycle through a fixed pattern
// (1, 2, 3, 7, 64, 5 bytes), so a reader that mishandles a block boundary
// shows it on short inputs.
class ChunkedSource final : public zv::Source {
 public:
  explicit ChunkedSource(std::span<const std::uint8_t> data) : data_(data) {}

 private:
  bool refill() override {
    static constexpr std::size_t kPattern[] = {1, 2, 3, 7, 64, 5};
    if (position_ >= data_.size()) return false;
    std::size_t take = kPattern[turn_++ % std::size(kPattern)];
    if (take > data_.size() - position_) take = data_.size() - position_;
    next_ = data_.data() + position_;
    end_ = next_ + take;
    position_ += take;
    return true;
  }

  std::span<const std::uint8_t> data_;
  std::size_t position_ = 0;
  std::size_t turn_ = 0;
};

// Accepts `capacity` bytes, then reports every further write as failed.
class FailingSink final : public zv::Sink {
 public:
  explicit FailingSink(std::size_t capacity) : zv::Sink(1 << 8), capacity_(capacity) {}
  ~FailingSink() override { flush(); }
  const Bytes& accepted() const { return accepted_; }

 private:
  bool drain(const std::uint8_t* data, std::size_t count) override {
    const std::size_t room = capacity_ - accepted_.size();
    const std::size_t take = count < room ? count : room;
    accepted_.insert(accepted_.end(), data, data + take);
    return take == count;
  }
  std::size_t capacity_;
  Bytes accepted_;
};

}  // namespace zvfuzz
