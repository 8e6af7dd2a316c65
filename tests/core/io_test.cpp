// The buffered Sink: every way of writing gives the same bytes in order, large
// blocks go out straight from the caller's memory, and a failure sticks.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

#include "io.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Keeps every byte and, for each drain, where its bytes came from and how many.
class RecordingSink final : public zv::Sink {
 public:
  explicit RecordingSink(std::size_t buffer_size, std::size_t fail_after = SIZE_MAX)
      : zv::Sink(buffer_size), fail_after_(fail_after) {}
  Bytes bytes;
  std::vector<std::pair<const std::uint8_t*, std::size_t>> drains;

 private:
  bool drain(const std::uint8_t* data, std::size_t count) override {
    drains.emplace_back(data, count);
    if (bytes.size() + count > fail_after_) return false;
    bytes.insert(bytes.end(), data, data + count);
    return true;
  }
  std::size_t fail_after_;
};

Bytes counting(std::size_t size, std::uint8_t first) {
  Bytes b(size);
  std::iota(b.begin(), b.end(), first);
  return b;
}

TEST(Sink, MixedWritesKeepTheirOrder) {
  RecordingSink sink(16);
  for (std::uint8_t b = 0; b < 20; ++b) sink.put(b);          // across a buffer's end
  const Bytes small = counting(7, 100), large = counting(40, 150);
  sink.write(small);
  sink.fill(0xEE, 37);
  std::uint8_t* room = sink.reserve(5);
  for (std::uint8_t b : counting(5, 200)) *room++ = b;
  sink.commit(room);
  sink.write(large);
  sink.put(0x55);
  ASSERT_TRUE(sink.flush());

  Bytes expected;
  const auto append = [&expected](const Bytes& part) {
    for (std::uint8_t b : part) expected.push_back(b);
  };
  append(counting(20, 0));
  append(small);
  append(Bytes(37, 0xEE));
  append(counting(5, 200));
  append(large);
  append({0x55});
  EXPECT_EQ(sink.bytes, expected);
  for (const auto& [data, count] : sink.drains) EXPECT_LE(count, 40u);
}

TEST(Sink, ABlockAsLargeAsTheBufferGoesOutWithoutACopy) {
  RecordingSink sink(16);
  const Bytes block = counting(16, 1), big = counting(1000, 7);
  sink.put(0xAA);
  sink.write(block);
  sink.write(big);
  sink.write(counting(15, 0));  // smaller than the buffer: buffered
  ASSERT_EQ(sink.drains.size(), 3u);
  EXPECT_EQ(sink.drains[0].second, 1u);  // what was buffered goes first
  EXPECT_EQ(sink.drains[1], std::make_pair(block.data(), block.size()));
  EXPECT_EQ(sink.drains[2], std::make_pair(big.data(), big.size()));
  sink.flush();
  EXPECT_EQ(sink.bytes.size(), 1u + 16u + 1000u + 15u);
}

TEST(Sink, ReserveMakesRoomForTheWholeRun) {
  RecordingSink sink(8);
  sink.write(counting(6, 0));
  std::uint8_t* room = sink.reserve(4);  // two bytes left: the six go out first
  ASSERT_EQ(sink.drains.size(), 1u);
  EXPECT_EQ(sink.drains[0].second, 6u);
  for (int i = 0; i < 4; ++i) *room++ = 9;
  sink.commit(room);
  EXPECT_EQ(sink.reserve(4), room);  // four left: no flush
  sink.flush();
  EXPECT_EQ(sink.bytes, (Bytes{0, 1, 2, 3, 4, 5, 9, 9, 9, 9}));
}

TEST(Sink, AFailedDrainSticksAndStopsFurtherDrains) {
  RecordingSink sink(16, 10);
  sink.write(counting(12, 0));
  EXPECT_FALSE(sink.flush());
  EXPECT_TRUE(sink.failed());
  const std::size_t drains = sink.drains.size();
  sink.write(counting(100, 0));
  sink.fill(1, 1000);
  sink.put(3);
  EXPECT_FALSE(sink.flush());
  EXPECT_EQ(sink.drains.size(), drains);
}

}  // namespace
