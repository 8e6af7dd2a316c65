/*
 * Checks the byte order helpers and that measuring an open file keeps its position.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "filesize.hpp"
#include "format.hpp"

namespace {

TEST(Format, ByteswapReversesTheFourBytes) {
  EXPECT_EQ(zv::byteswap(0x11223344u), 0x44332211u);
  EXPECT_EQ(zv::byteswap(zv::byteswap(0x80000001u)), 0x80000001u);
  std::uint8_t word[4];
  zv::store_be32(word, 0x0000000Cu);
  // Big-endian storage puts the lowest byte last, so 0x0000000C ends in 0C.
  EXPECT_EQ(word[3], 0x0C);
  EXPECT_EQ(zv::load_be32(word), 0x0000000Cu);
}

TEST(Format, FilesizeLeavesThePositionAlone) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  std::fputs("0123456789", f);
  std::fseek(f, 3, SEEK_SET);
  EXPECT_EQ(zv::filesize(f), 10u);
  EXPECT_EQ(std::ftell(f), 3);
  std::fclose(f);
}

}  // namespace
