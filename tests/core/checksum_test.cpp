// The boot chip told by the CRC-32 of the boot code, and the two header
// checksums, against a model written apart from the product and against
// words worked out by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "checksum.hpp"
#include "sample_image.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using zv::BootChip;
using zv::HeaderChecksums;

struct Chip {
  BootChip chip;
  std::uint32_t boot_crc;
  std::uint32_t seed;
};
const Chip kChips[] = {
    {BootChip::k6101, zvsample::kBootCrc6101, 0xF8CA4DDC}, {BootChip::k6102, zvsample::kBootCrc6102, 0xF8CA4DDC},
    {BootChip::k6103, zvsample::kBootCrc6103, 0xA3886759}, {BootChip::k6105, zvsample::kBootCrc6105, 0xDF26F436},
    {BootChip::k6106, zvsample::kBootCrc6106, 0x1FEA617A},
};

// The checksum loop once more, in 64-bit arithmetic and byte by byte. With
// `greater_than_rule` it takes the widely copied formula instead, whose test
// (t2 > d) sends a word equal to t2 the other way.
struct Model {
  std::uint64_t t1, t2, t3, t4, t5, t6;
  static constexpr std::uint64_t kMask = 0xFFFFFFFF;

  explicit Model(std::uint32_t seed) : t1(seed), t2(seed), t3(seed), t4(seed), t5(seed), t6(seed) {}

  static std::uint64_t byte_word(const Bytes& image, std::size_t at) {
    std::uint64_t w = 0;
    for (std::size_t k = 0; k < 4; ++k) w = w * 256 + (at + k < image.size() ? image[at + k] : 0);
    return w;
  }

  void step(std::uint64_t d, std::uint64_t boot_word, bool is_6105, bool greater_than_rule) {
    if (t6 + d > kMask) t4 = (t4 + 1) & kMask;
    t6 = (t6 + d) & kMask;
    t3 ^= d;
    const unsigned n = static_cast<unsigned>(d % 32);
    const std::uint64_t doubled = (d << 32) | d;
    const std::uint64_t r = n == 0 ? d : (doubled >> (32 - n)) & kMask;
    t5 = (t5 + r) & kMask;
    const bool takes_r = greater_than_rule ? t2 > d : !(t2 < d);
    t2 ^= takes_r ? r : (t6 ^ d);
    t1 = (t1 + ((is_6105 ? boot_word : t5) ^ d)) & kMask;
  }

  static HeaderChecksums run(const Bytes& image, const Chip& chip, bool greater_than_rule = false) {
    Model m(chip.seed);
    for (std::size_t at = 0x1000; at < 0x101000; at += 4) {
      m.step(byte_word(image, at), byte_word(image, 0x750 + at % 256), chip.chip == BootChip::k6105,
             greater_than_rule);
    }
    return m.result(chip.chip);
  }

  HeaderChecksums result(BootChip chip) const {
    auto w = [](std::uint64_t v) { return static_cast<std::uint32_t>(v & kMask); };
    if (chip == BootChip::k6103) return {w((t6 ^ t4) + t3), w((t5 ^ t2) + t1)};
    if (chip == BootChip::k6106) return {w(t6 * t4 + t3), w(t5 * t2 + t1)};
    return {w(t6 ^ t4 ^ t3), w(t5 ^ t2 ^ t1)};
  }
};

Bytes random_image(std::size_t size, std::mt19937& rng, const Chip& chip) {
  Bytes image(std::max<std::size_t>(size, 0x1000), 0);
  zvsample::forge_boot_code(image, chip.boot_crc, rng);
  for (std::size_t i = 0x1000; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(rng());
  image.resize(size);
  return image;
}

TEST(BootChip, IsToldByTheCrcOfTheBootCode) {
  std::mt19937 rng(1);
  for (const Chip& chip : kChips) {
    Bytes image(0x1000, 0);
    zvsample::forge_boot_code(image, chip.boot_crc, rng);
    EXPECT_EQ(zv::boot_code_crc(image), chip.boot_crc);
    EXPECT_EQ(zv::detect_boot_chip(image), chip.chip) << std::hex << chip.boot_crc;
    // Bytes before 0x40 and after 0xFFF take no part.
    image[0x3F] ^= 0xFF;
    image.push_back(0x55);
    EXPECT_EQ(zv::detect_boot_chip(image), chip.chip);
    image[0x40] ^= 1;
    EXPECT_EQ(zv::detect_boot_chip(image), BootChip::kUnknown);
  }
  EXPECT_EQ(zv::detect_boot_chip(Bytes(0x1000, 0)), BootChip::kUnknown);
}

TEST(BootChip, CountsTheBootCodeOfAShortImageAsZeroFilled) {
  std::mt19937 rng(2);
  Bytes image(0x1000, 0);
  zvsample::forge_boot_code(image, 0x12345678, rng);
  for (const std::size_t size : {std::size_t{0x40}, std::size_t{0x41}, std::size_t{0x800}, std::size_t{0xFFF}}) {
    Bytes zero_filled = image;
    std::fill(zero_filled.begin() + static_cast<std::ptrdiff_t>(size), zero_filled.end(), 0);
    const Bytes short_image(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_EQ(zv::boot_code_crc(short_image), zv::boot_code_crc(zero_filled)) << size;
  }
}

TEST(BootChip, NamesTheChipsOfBothRegions) {
  EXPECT_EQ(zv::boot_chip_name(BootChip::k6101), "6101");
  EXPECT_EQ(zv::boot_chip_twin(BootChip::k6101), "");
  EXPECT_EQ(zv::boot_chip_name(BootChip::k6102), "6102");
  EXPECT_EQ(zv::boot_chip_twin(BootChip::k6102), "7101");
  EXPECT_EQ(zv::boot_chip_twin(BootChip::k6106), "7106");
  EXPECT_EQ(zv::boot_chip_name(BootChip::kUnknown), "unknown");
}

TEST(HeaderChecksums, AgreeWithTheModelForEveryChipAndLength) {
  std::mt19937 rng(3);
  for (const Chip& chip : kChips) {
    for (const std::size_t size : {std::size_t{0x101000}, std::size_t{0x102000}, std::size_t{0x80000},
                                   std::size_t{0x1002}, std::size_t{0x800}}) {
      SCOPED_TRACE(testing::Message() << zv::boot_chip_name(chip.chip) << " size " << std::hex << size);
      const Bytes image = random_image(size, rng, chip);
      const auto computed = zv::compute_checksums(image, chip.chip);
      ASSERT_TRUE(computed.has_value());
      EXPECT_EQ(*computed, Model::run(image, chip));
    }
  }
  EXPECT_FALSE(zv::compute_checksums(Bytes(0x1000, 0), BootChip::kUnknown).has_value());
}

TEST(HeaderChecksums, MatchWordsWorkedOutByHand) {
  // All words zero: every sum but t1 stays at the seed s, and t1 gains t5 = s
  // for each of the 0x40000 words, so CRC1 = s and CRC2 = s * 0x40001. The
  // 6105 adds the (zero) boot-code word instead, leaving t1 at s.
  const Bytes zeros(0x101000, 0);
  const struct {
    BootChip chip;
    HeaderChecksums expected;
  } cases[] = {
      {BootChip::k6102, {0xF8CA4DDC, 0x303A4DDC}},  // 0xF8CA4DDC * 0x40001
      {BootChip::k6103, {0xA3886759, 0x40EC6759}},  // (s ^ s) + s, (s ^ s) + s * 0x40001
      {BootChip::k6105, {0xDF26F436, 0xDF26F436}},
      {BootChip::k6106, {0x04100F9E, 0x89F80F9E}},  // s * s + s, s * s + s * 0x40001
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zv::compute_checksums(zeros, c.chip), c.expected) << zv::boot_chip_name(c.chip);
  }
}

TEST(HeaderChecksums, AWordEqualToT2TakesTheRotatedWord) {
  // The first word equal to the seed, which t2 still holds: t6 = 2s overflows
  // (t4 = s + 1), t6 = 0xF1949BB8, t3 = 0, so CRC1 = 0xF1949BB8 ^ 0xF8CA4DDD;
  // t2 = s ^ rotl(s, 28) = 0x3746E901 under the boot code's less-than, where
  // the greater-than formula would take t6 ^ d.
  Bytes image(0x101000, 0);
  image[0x1000] = 0xF8, image[0x1001] = 0xCA, image[0x1002] = 0x4D, image[0x1003] = 0xDC;
  const HeaderChecksums expected{0x095ED665, 0xD4E40130};
  EXPECT_EQ(zv::compute_checksums(image, BootChip::k6102), expected);
  EXPECT_EQ(Model::run(image, kChips[1]), expected);
  EXPECT_EQ(Model::run(image, kChips[1], true), (HeaderChecksums{0x095ED665, 0x12367389}));
}

TEST(HeaderChecksums, AgreeWithTheModelWhereWordsAreForgedToEqualT2) {
  std::mt19937 rng(4);
  for (const Chip& chip : kChips) {
    SCOPED_TRACE(zv::boot_chip_name(chip.chip));
    Bytes image = random_image(0x101000, rng, chip);
    // Forge every 1000th word to the t2 that the loop holds when it meets it.
    Model m(chip.seed);
    for (std::size_t at = 0x1000; at < 0x101000; at += 4) {
      if ((at / 4) % 1000 == 0) {
        const auto t2 = static_cast<std::uint32_t>(m.t2);
        for (std::size_t k = 0; k < 4; ++k) image[at + k] = static_cast<std::uint8_t>(t2 >> (24 - 8 * k));
      }
      m.step(Model::byte_word(image, at), Model::byte_word(image, 0x750 + at % 256),
             chip.chip == BootChip::k6105, false);
    }
    EXPECT_EQ(zv::compute_checksums(image, chip.chip), m.result(chip.chip));
    EXPECT_NE(Model::run(image, chip, true), m.result(chip.chip)) << "the forged words changed nothing";
  }
}

TEST(HeaderChecksums, AreStoredBigEndianAt0x10And0x14) {
  Bytes image(0x18, 0);
  zv::store_checksums(image, {0x01020304, 0xA0B0C0D0});
  EXPECT_EQ(Bytes(image.begin() + 0x10, image.end()),
            (Bytes{0x01, 0x02, 0x03, 0x04, 0xA0, 0xB0, 0xC0, 0xD0}));
  EXPECT_EQ(zv::stored_checksums(image), (HeaderChecksums{0x01020304, 0xA0B0C0D0}));
}

}  // namespace
