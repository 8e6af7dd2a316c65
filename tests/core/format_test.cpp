/*
 * Checks the byte-order helpers and the CRC-32 on fixed words, then the CRC again against a
 * bit-by-bit loop written here.
 */
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "crc32.hpp"
#include "format.hpp"

namespace {

TEST(Format, ByteswapReversesTheFourBytes) {
  EXPECT_EQ(zv::byteswap(0x11223344u), 0x44332211u);
  EXPECT_EQ(zv::byteswap(zv::byteswap(0x80000001u)), 0x80000001u);
  std::uint8_t word[4];
  zv::store_be32(word, 0x0000000Cu);
  // Big-endian order puts the low byte last, whatever the host's order.
  EXPECT_EQ(word[3], 0x0C);
  EXPECT_EQ(zv::load_be32(word), 0x0000000Cu);
}

TEST(Crc32, MatchesTheCheckValueWholeAndInPieces) {
  const std::string text = "123456789";
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                            text.size());
  EXPECT_EQ(zv::crc32(bytes), 0xCBF43926u);
  EXPECT_EQ(zv::crc32({}), 0u);
  // Cuts 0 and 9 hand one update an empty span, which must leave the running CRC unchanged.
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    zv::Crc32 crc;
    crc.update(bytes.first(cut));
    crc.update(bytes.subspan(cut));
    EXPECT_EQ(crc.value(), 0xCBF43926u) << cut;
  }
  std::vector<std::uint8_t> long_run(1000, 0xA5);
  // The register starts as all ones and shifts low bit first; the final inversion waits until the
  // comparison.
  std::uint32_t bitwise = 0xFFFFFFFFu;
  for (std::uint8_t b : long_run) {
    bitwise ^= b;
    for (int k = 0; k < 8; ++k) bitwise = (bitwise & 1u) != 0 ? 0xEDB88320u ^ (bitwise >> 1) : bitwise >> 1;
  }
  EXPECT_EQ(zv::crc32(long_run), ~bitwise);
}

}  // namespace
