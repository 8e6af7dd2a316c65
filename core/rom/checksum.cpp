/*
 * Identifies the boot chip from a CRC-32 over the boot code and computes the two header checksum
 * words the way that chip does. The table kChips drives everything: one lookup goes from CRC to
 * chip, the other from chip to its seed, name and twin. The checksum loop is the same for the
 * chips except for one step on the 6105 and for the final mixing of its six sums.
 */
#include "checksum.hpp"

#include <algorithm>
#include <array>
#include <bit>

#include "crc32.hpp"
#include "format.hpp"

namespace zv {

namespace {

struct ChipProfile {
  BootChip chip;
  std::uint32_t boot_crc;  // CRC-32 of its boot code
  std::uint32_t seed;      // where every sum of the checksum loop starts
  std::string_view name;
  std::string_view twin;   // the chip of the other region with the same boot code
};

// kUnknown has no row, so profile_of returns nullptr for it; the "unknown" name, the empty twin
// and the nullopt checksums all follow from that.
constexpr std::array<ChipProfile, 5> kChips = {{
    {BootChip::k6101, 0x6170A4A1u, 0xF8CA4DDCu, "6101", ""},
    {BootChip::k6102, 0x90BB6CB5u, 0xF8CA4DDCu, "6102", "7101"},
    {BootChip::k6103, 0x0B050EE0u, 0xA3886759u, "6103", "7103"},
    {BootChip::k6105, 0x98BC2C86u, 0xDF26F436u, "6105", "7105"},
    {BootChip::k6106, 0xACC8580Au, 0x1FEA617Au, "6106", "7106"},
}};

const ChipProfile* profile_of(BootChip chip) {
  for (const ChipProfile& profile : kChips) {
    if (profile.chip == chip) return &profile;
  }
  return nullptr;
}

// The big-endian word at `offset`, zero where the image has no bytes.
std::uint32_t word_at(std::span<const std::uint8_t> image, std::size_t offset) {
  // Bytes past the end count as zero in their own places: an image ending after AA BB at `offset`
  // gives 0xAABB0000.
  if (offset + 4 <= image.size()) return load_be32(image.data() + offset);
  std::uint8_t bytes[4] = {};
  for (std::size_t i = 0; i < 4 && offset + i < image.size(); ++i) bytes[i] = image[offset + i];
  return load_be32(bytes);
}

}  // namespace

std::uint32_t boot_code_crc(std::span<const std::uint8_t> image) {
  Crc32 crc;
  // An image of 0x800 bytes gives 0x7C0 of its own bytes to the CRC, then 0x800 zeros, so the CRC
  // always spans the full length.
  const std::size_t present = std::clamp(image.size(), kBootCodeStart, kBootCodeEnd);
  crc.update(image.subspan(kBootCodeStart, present - kBootCodeStart));
  static constexpr std::array<std::uint8_t, kBootCodeEnd> kZeros{};
  crc.update(std::span(kZeros).first(kBootCodeEnd - present));
  return crc.value();
}

BootChip boot_chip_for_crc(std::uint32_t crc) {
  for (const ChipProfile& profile : kChips) {
    if (profile.boot_crc == crc) return profile.chip;
  }
  return BootChip::kUnknown;
}

ChipChoice choose_chip(BootChip detected, std::optional<BootChip> given) {
  // A recognised boot code wins over the user's choice: 6102 detected with 6103 given yields 6102
  // with `contradicts` set.
  if (detected != BootChip::kUnknown) return {detected, false, given && *given != detected};
  if (given) return {*given, true, false};
  return {};
}

std::string_view boot_chip_name(BootChip chip) {
  const ChipProfile* profile = profile_of(chip);
  return profile != nullptr ? profile->name : "unknown";
}

std::string_view boot_chip_twin(BootChip chip) {
  const ChipProfile* profile = profile_of(chip);
  return profile != nullptr ? profile->twin : "";
}

std::optional<HeaderChecksums> compute_checksums(std::span<const std::uint8_t> image, BootChip chip) {
  const ChipProfile* profile = profile_of(chip);
  if (profile == nullptr) return std::nullopt;
  const std::uint32_t s = profile->seed;
  std::uint32_t t1 = s, t2 = s, t3 = s, t4 = s, t5 = s, t6 = s;
  for (std::size_t i = kChecksumStart; i < kChecksumEnd; i += 4) {
    const std::uint32_t d = word_at(image, i);
    // t4 counts the carries out of t6, so this test must come before the addition: with t6 =
    // 0xFFFFFFFF and d = 2 the sum wraps to 1, and t4 goes up by one.
    if (t6 + d < t6) ++t4;
    t6 += d;
    t3 ^= d;
    // The word is rotated by its own low five bits: 0x21 turns by 1 into 0x42.
    const std::uint32_t r = std::rotl(d, static_cast<int>(d & 31));
    t5 += r;
    // The boot code's unsigned less-than: a word equal to t2 takes r.
    if (t2 < d) {
      // t6 already includes d here; moving its update below this step would change the result.
      t2 ^= t6 ^ d;
    } else {
      t2 ^= r;
    }
    if (chip == BootChip::k6105) {
      // The 6105 mixes in 64 boot code words from 0x750 to 0x84F, over and over: i = 0x1104 reads
      // 0x754.
      t1 += word_at(image, 0x750 + (i & 0xFF)) ^ d;
    } else {
      t1 += t5 ^ d;
    }
  }
  switch (chip) {
    case BootChip::k6103: return HeaderChecksums{(t6 ^ t4) + t3, (t5 ^ t2) + t1};
    case BootChip::k6106: return HeaderChecksums{t6 * t4 + t3, t5 * t2 + t1};
    default: return HeaderChecksums{t6 ^ t4 ^ t3, t5 ^ t2 ^ t1};
  }
}

HeaderChecksums stored_checksums(std::span<const std::uint8_t> image) {
  return {load_be32(image.data() + kCrc1Offset), load_be32(image.data() + kCrc2Offset)};
}

// Both words lie below kBootCodeStart, so writing them alters neither the boot code's CRC nor the
// sums.
void store_checksums(std::span<std::uint8_t> image, const HeaderChecksums& sums) {
  store_be32(image.data() + kCrc1Offset, sums.crc1);
  store_be32(image.data() + kCrc2Offset, sums.crc2);
}

}  // namespace zv
