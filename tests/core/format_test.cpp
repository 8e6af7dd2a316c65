/*
 * Checks the big-endian word helpers and the CRC-32 code against known values and independent
 * calculations. The CRC tests build on each other: the table method is held to a bitwise
 * reference, then serves as the yardstick for the carry-less method. Random inputs come from fixed
 * seeds, so a failing length or alignment comes up again on the next run.
 */
#include <gtest/gtest.h>

#include <random>
#include <span>
#include <string>
#include <vector>

#include "bps_reference.hpp"
#include "crc32.hpp"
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

TEST(Crc32, MatchesTheCheckValueWholeAndInPieces) {
  const std::string text = "123456789";
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                            text.size());
  EXPECT_EQ(zv::crc32(bytes), 0xCBF43926u);
  // With no bytes the register keeps its starting value of all ones, and the final inversion turns
  // that into 0.
  EXPECT_EQ(zv::crc32({}), 0u);
  // Cuts 0 and 9 leave one of the two pieces empty, so an empty update must not change the
  // register.
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    zv::Crc32 crc;
    crc.update(bytes.first(cut));
    crc.update(bytes.subspan(cut));
    EXPECT_EQ(crc.value(), 0xCBF43926u) << cut;
  }
  std::vector<std::uint8_t> long_run(1000, 0xA5);
  std::uint32_t bitwise = 0xFFFFFFFFu;
  for (std::uint8_t b : long_run) {
    bitwise ^= b;
    // One step per bit, lowest first: the bit shifted out decides whether the reflected polynomial
    // is XORed in.
    for (int k = 0; k < 8; ++k) bitwise = (bitwise & 1u) != 0 ? 0xEDB88320u ^ (bitwise >> 1) : bitwise >> 1;
  }
  EXPECT_EQ(zv::crc32(long_run), ~bitwise);
}

std::vector<std::uint8_t> random_buffer(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> bytes(size);
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(rng());
  return bytes;
}

// The table method is the one every processor has: it must agree with the
// bitwise definition on short and long inputs, whole and in pieces.
TEST(Crc32, TheTableMethodAgreesWithTheBitwiseDefinition) {
  const std::vector<std::uint8_t> bytes = random_buffer(5000, 1);
  for (std::size_t length : {0u, 1u, 7u, 8u, 9u, 63u, 64u, 65u, 1000u, 5000u}) {
    SCOPED_TRACE(length);
    const std::span<const std::uint8_t> part(bytes.data(), length);
    const std::uint32_t expected = zvtest::reference_crc32(bytes, length);
    // crc32_fold takes and returns the raw register, so the caller supplies the all-ones start and
    // inverts the result.
    EXPECT_EQ(~zv::crc32_fold(0xFFFFFFFFu, part, zv::Crc32Method::kTable), expected);
    const std::size_t cut = length / 3;
    // Not inverted here, because this register is the state the second piece continues from.
    // Length 1 gives cut 0, an empty first piece.
    const std::uint32_t first = zv::crc32_fold(0xFFFFFFFFu, part.first(cut), zv::Crc32Method::kTable);
    EXPECT_EQ(~zv::crc32_fold(first, part.subspan(cut), zv::Crc32Method::kTable), expected);
  }
}

// The carry-less method must give the table method's register for every
// length around its 16- and 64-byte steps, at every alignment of the bytes,
// from any register, and on an image-sized buffer.
TEST(Crc32, TheCarrylessMethodAgreesWithTheTableMethod) {
  // Stands before the skip so that the choice of method is also checked on processors without the
  // instruction.
  EXPECT_EQ(zv::crc32_fastest_method(), zv::crc32_carryless_available()
                                            ? zv::Crc32Method::kCarryless
                                            : zv::Crc32Method::kTable);
  if (!zv::crc32_carryless_available()) GTEST_SKIP() << "this processor has no PCLMULQDQ";
  const std::vector<std::uint8_t> bytes = random_buffer(4096, 2);
  std::mt19937 rng(3);
  for (std::size_t align = 0; align < 16; ++align) {
    for (std::size_t length = 0; length <= 600; ++length) {
      // The furthest byte read is at 15 + 600, well inside the 4096.
      const std::span<const std::uint8_t> part(bytes.data() + align, length);
      const std::uint32_t state = static_cast<std::uint32_t>(rng());
      ASSERT_EQ(zv::crc32_fold(state, part, zv::Crc32Method::kCarryless),
                zv::crc32_fold(state, part, zv::Crc32Method::kTable))
          << "length " << length << ", alignment " << align;
    }
  }
  // 3 MiB is a multiple of 64, so the two alignments leave tails of 13 and 8 bytes, both shorter
  // than a 16-byte step.
  const std::vector<std::uint8_t> large = random_buffer((std::size_t{3} << 20) + 13, 4);
  for (std::size_t align : {0u, 5u}) {
    const std::span<const std::uint8_t> part(large.data() + align, large.size() - align);
    EXPECT_EQ(zv::crc32_fold(0xFFFFFFFFu, part, zv::Crc32Method::kCarryless),
              zv::crc32_fold(0xFFFFFFFFu, part, zv::Crc32Method::kTable));
  }
  // All zeros and all ones: the lanes' products meet no cancelling bits.
  for (const int fill : {0x00, 0xFF}) {
    const std::vector<std::uint8_t> same(1000, static_cast<std::uint8_t>(fill));
    EXPECT_EQ(zv::crc32_fold(0xFFFFFFFFu, same, zv::Crc32Method::kCarryless),
              zv::crc32_fold(0xFFFFFFFFu, same, zv::Crc32Method::kTable));
  }
}

}  // namespace
