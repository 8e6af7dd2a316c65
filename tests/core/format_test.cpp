#include <gtest/gtest.h>

#include "format.hpp"

namespace {

TEST(Format, ByteswapReversesTheFourBytes) {
  EXPECT_EQ(zv::byteswap(0x11223344u), 0x44332211u);
  EXPECT_EQ(zv::byteswap(zv::byteswap(0x80000001u)), 0x80000001u);
  std::uint8_t word[4];
  zv::store_be32(word, 0x0000000Cu);
  EXPECT_EQ(word[3], 0x0C);
  EXPECT_EQ(zv::load_be32(word), 0x0000000Cu);
}

}  // namespace
