// What several commands tell about an image: its header fields, its
// checksums stored and computed, the walk of its region, and the words that
// describe them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "checksum.hpp"
#include "command.hpp"
#include "image_file.hpp"
#include "report.hpp"
#include "survey.hpp"

namespace zvrom {

struct ChecksumWord {
  std::uint32_t stored = 0;
  std::optional<std::uint32_t> computed;  // nullopt: the boot chip is unknown
  bool good() const { return computed == stored; }
};

struct ChecksumReport {
  std::uint32_t boot_crc = 0;
  zv::BootChip chip = zv::BootChip::kUnknown;  // the chip the words are computed for
  bool chip_given = false;  // the boot code is unknown and --chip named the chip
  ChecksumWord crc1;
  ChecksumWord crc2;
  std::optional<std::uint64_t> zero_filled_from;  // the image ends before 0x101000 there

  bool all_good() const { return crc1.computed && crc1.good() && crc2.good(); }
};

// The checksums of an image of `image_size` bytes whose first bytes (at least
// up to 0x101000, where it has them) are `native`.
// `given` (--chip) is the chip to count with when the boot code is unknown.
ChecksumReport check_checksums(std::span<const std::uint8_t> native, std::uint64_t image_size,
                               std::optional<zv::BootChip> given = std::nullopt);
inline ChecksumReport check_checksums(std::span<const std::uint8_t> whole,
                                      std::optional<zv::BootChip> given = std::nullopt) {
  return check_checksums(whole, whole.size(), given);
}

// The chip --chip names (6101, 6102, 6103, 6105 or 6106), nullopt when it is
// not given; a usage error names a wrong value.
std::optional<zv::BootChip> chip_option(const Command& command, const zv::ParsedArgs& args);

// Refuses (status 2) a --chip that names another chip than the one the boot
// code of `image` shows.
void refuse_other_chip(const Command& command, const std::string& image, const ChecksumReport& report,
                       std::optional<zv::BootChip> given);

// "6102 (also 7101)", "6102 (as --chip says; the boot code is unknown, its
// CRC-32 0x12345678)", or "unknown (boot code CRC-32 0x12345678)".
std::string boot_chip_line(const ChecksumReport& report);
// "6102" for scripts; empty when unknown.
std::string chip_id(const ChecksumReport& report);
// "stored 0x12345678  computed 0x12345678  Good".
std::string checksum_line(const ChecksumWord& word);
// The note for an image shorter than the checksums' stretch.
std::string zero_fill_note(const ChecksumReport& report);

struct ImageFacts {
  std::string name;
  zv::rom::ByteOrder order = zv::rom::ByteOrder::kNative;
  std::uint64_t size = 0;
  const zv::rom::Profile* profile = nullptr;  // null: another game
  std::string game_id;  // bytes 0x3B..0x3E
  std::string title;    // bytes 0x20..0x33, trailing blanks and zeros dropped
  ChecksumReport checksums;
  zv::rom::Survey survey;  // empty for another game
};

ImageFacts gather_facts(ImageReader& image);

// The bytes of the header, the boot code and the checksums' stretch, native.
Bytes read_head(ImageReader& image);

// Header text for people: printable ASCII as it is, any other byte as \xNN.
std::string header_text(std::span<const std::uint8_t> bytes);

// How the walk ended, for people and for scripts.
std::string walk_end_text(const zv::rom::Survey& survey);
std::string_view walk_end_id(zv::rom::WalkEnd end);

// --csv or --json (not both), or text.
Format format_option(const Command& command, const zv::ParsedArgs& args);

}  // namespace zvrom
