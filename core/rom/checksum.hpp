// The cartridge header's two checksum words and the boot chip that decides
// how they are computed. Works on an image in native (big-endian) order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zv {

enum class BootChip { kUnknown, k6101, k6102, k6103, k6105, k6106 };

// The boot code, whose CRC-32 tells the chip.
inline constexpr std::size_t kBootCodeStart = 0x40;
inline constexpr std::size_t kBootCodeEnd = 0x1000;
// The stretch the checksums cover: the first MiB after the boot code.
inline constexpr std::size_t kChecksumStart = 0x1000;
inline constexpr std::size_t kChecksumEnd = 0x101000;
// Where the header keeps the two words, big-endian.
inline constexpr std::size_t kCrc1Offset = 0x10;
inline constexpr std::size_t kCrc2Offset = 0x14;

// CRC-32 of bytes 0x40..0xFFF; bytes beyond a short image count as zero.
std::uint32_t boot_code_crc(std::span<const std::uint8_t> image);

// The chip whose boot code has this CRC-32; kUnknown for any other value.
BootChip boot_chip_for_crc(std::uint32_t crc);

inline BootChip detect_boot_chip(std::span<const std::uint8_t> image) {
  return boot_chip_for_crc(boot_code_crc(image));
}

// The chip to count the checksums with: the one the boot code tells, or, for
// a boot code no chip has, the one the user names (an image whose boot code
// was patched still runs on its chip).
struct ChipChoice {
  BootChip chip = BootChip::kUnknown;
  bool given = false;       // the boot code is unknown and `given` was taken
  bool contradicts = false; // the boot code is a known chip's and `given` names another
};
ChipChoice choose_chip(BootChip detected, std::optional<BootChip> given);

// "6102"; "unknown" for kUnknown.
std::string_view boot_chip_name(BootChip chip);
// The chip of the other region that runs the same boot code ("7101" for the
// 6102); empty when there is none.
std::string_view boot_chip_twin(BootChip chip);

struct HeaderChecksums {
  std::uint32_t crc1 = 0;
  std::uint32_t crc2 = 0;
  friend bool operator==(const HeaderChecksums&, const HeaderChecksums&) = default;
};

// The words the boot code computes over 0x1000..0x100FFF, an image shorter
// than that counting as zero-filled up to it; nullopt for an unknown chip.
std::optional<HeaderChecksums> compute_checksums(std::span<const std::uint8_t> image, BootChip chip);

// The words at 0x10 and 0x14; the image holds at least 0x18 bytes.
HeaderChecksums stored_checksums(std::span<const std::uint8_t> image);
void store_checksums(std::span<std::uint8_t> image, const HeaderChecksums& sums);

}  // namespace zv
