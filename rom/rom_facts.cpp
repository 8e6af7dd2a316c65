/*
 * Gathers what is known about an image and turns it into the words and ids that commands print.
 * gather_facts reads the head of the image once, takes the header fields and the checksums from
 * those bytes, and walks the region only when the game is recognised. check_checksums fills a
 * ChecksumReport, which the chip and checksum texts then read without computing anything again.
 * The option helpers check the command line and leave through usage_error on a wrong value.
 */
#include "rom_facts.hpp"

#include <cstdio>

namespace zvrom {

// `native` has to be in native byte order and may be just the head of the image; image_size is the
// length of the whole.
ChecksumReport check_checksums(std::span<const std::uint8_t> native, std::uint64_t image_size,
                               std::optional<zv::BootChip> given) {
  ChecksumReport report;
  report.boot_crc = zv::boot_code_crc(native);
  const zv::ChipChoice choice = zv::choose_chip(zv::boot_chip_for_crc(report.boot_crc), given);
  report.chip = choice.chip;
  report.chip_given = choice.given;
  const zv::HeaderChecksums stored = zv::stored_checksums(native);
  report.crc1.stored = stored.crc1;
  report.crc2.stored = stored.crc2;
  // For an unknown chip both computed words stay empty. An empty optional never equals a stored
  // word, so good() is then false.
  if (const auto computed = zv::compute_checksums(native, report.chip)) {
    report.crc1.computed = computed->crc1;
    report.crc2.computed = computed->crc2;
  }
  // The test is strict: an image that ends exactly at 0x101000 has the full stretch and gets no
  // note.
  if (image_size < zv::kChecksumEnd) report.zero_filled_from = image_size;
  return report;
}

std::optional<zv::BootChip> chip_option(const Command& command, const zv::ParsedArgs& args) {
  const std::optional<std::string> value = args.value("--chip");
  if (!value) return std::nullopt;
  for (const zv::BootChip chip :
       {zv::BootChip::k6101, zv::BootChip::k6102, zv::BootChip::k6103, zv::BootChip::k6105, zv::BootChip::k6106}) {
    // The value has to match a chip's name exactly. No return follows the loop's usage_error, so
    // that call must not come back.
    if (*value == zv::boot_chip_name(chip)) return chip;
  }
  usage_error(command, "--chip takes 6101, 6102, 6103, 6105 or 6106, not " + *value);
}

void refuse_other_chip(const Command& command, const std::string& image, const ChecksumReport& report,
                       std::optional<zv::BootChip> given) {
  // Nothing is refused without --chip, when the option supplied the chip because the boot code is
  // unknown, or when both name the same chip.
  if (!given || report.chip_given || report.chip == *given) return;
  usage_error(command, "--chip " + std::string(zv::boot_chip_name(*given)) + " does not hold for " + image +
                           ": its boot code is that of the " + std::string(zv::boot_chip_name(report.chip)) +
                           " (leave --chip out)");
}

std::string boot_chip_line(const ChecksumReport& report) {
  if (report.chip == zv::BootChip::kUnknown) return "unknown (boot code CRC-32 " + hex(report.boot_crc) + ")";
  std::string line(zv::boot_chip_name(report.chip));
  if (report.chip_given) {
    return line + " (as --chip says; the boot code is unknown, its CRC-32 " + hex(report.boot_crc) + ")";
  }
  if (const std::string_view twin = zv::boot_chip_twin(report.chip); !twin.empty()) {
    line += " (also " + std::string(twin) + ")";
  }
  return line;
}

std::string chip_id(const ChecksumReport& report) {
  // A chip taken from --chip gives its name as well; only report.chip_given tells the two cases
  // apart.
  return report.chip == zv::BootChip::kUnknown ? "" : std::string(zv::boot_chip_name(report.chip));
}

namespace {

std::string word_hex(std::uint32_t word) {
  // The text takes 11 bytes with its closing zero; 0x1A becomes 0x0000001A.
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", word);
  return text;
}

}  // namespace

std::string checksum_line(const ChecksumWord& word) {
  if (!word.computed) return "stored " + word_hex(word.stored) + "  computed -           unknown chip";
  return "stored " + word_hex(word.stored) + "  computed " + word_hex(*word.computed) + "  " +
         (word.good() ? "Good" : "Bad");
}

std::string zero_fill_note(const ChecksumReport& report) {
  // Meant for a report whose zero_filled_from is set; without it the note would give 0 as the
  // image's end.
  return "the image ends at " + hex(report.zero_filled_from.value_or(0)) +
         ", before 0x101000: the checksums count it as zero-filled up to there";
}

std::string header_text(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty() && (bytes.back() == ' ' || bytes.back() == 0)) bytes = bytes.first(bytes.size() - 1);
  std::string text;
  for (const std::uint8_t byte : bytes) {
    // The backslash is escaped too, as \x5C, so that one in the result always begins an escape.
    // Blanks and zeros are dropped just at the end: a zero between letters shows as \x00.
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      text += static_cast<char>(byte);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      text += escaped;
    }
  }
  return text;
}

Bytes read_head(ImageReader& image) { return image.read(0, zv::kChecksumEnd); }

ImageFacts gather_facts(ImageReader& image) {
  ImageFacts facts;
  facts.name = image.name();
  facts.order = image.order();
  facts.size = image.size();
  const Bytes head = read_head(image);
  const std::span<const std::uint8_t> bytes(head);
  // The head must reach at least 0x3F, the end of the game id, because subspan does not check its
  // range.
  facts.game_id = header_text(bytes.subspan(0x3B, 4));
  facts.title = header_text(bytes.subspan(0x20, 0x14));
  facts.checksums = check_checksums(bytes, image.size());
  // For another game the profile stays null and the survey empty, so callers test the profile
  // before using either. The profile is pointed to, not copied.
  if (image.game()) {
    facts.profile = &zv::rom::profile_of(*image.game());
    facts.survey = zv::rom::survey_region(image, *facts.profile);
  }
  return facts;
}

std::string walk_end_text(const zv::rom::Survey& survey) {
  // The switch has no default, so compilers that warn about unhandled enumerators can point out a
  // new WalkEnd here; the empty text after it serves a value outside the enumeration.
  switch (survey.end) {
    case zv::rom::WalkEnd::kRegionDone:
      return "the walk ended at the region's end, its search start at " + hex(survey.end_search);
    case zv::rom::WalkEnd::kImageEnded:
      return "the image ended during the search for a packed file from " + hex(survey.end_search);
    case zv::rom::WalkEnd::kFileRunsPastEnd:
      return "the walk ended at a packed file that runs past the image's end";
  }
  return "";
}

std::string_view walk_end_id(zv::rom::WalkEnd end) {
  switch (end) {
    case zv::rom::WalkEnd::kRegionDone: return "region-done";
    case zv::rom::WalkEnd::kImageEnded: return "image-ended";
    case zv::rom::WalkEnd::kFileRunsPastEnd: return "file-runs-past-end";
  }
  return "";
}

Format format_option(const Command& command, const zv::ParsedArgs& args) {
  const bool csv = args.has("--csv");
  const bool json = args.has("--json");
  if (csv && json) usage_error(command, "--csv and --json exclude each other");
  return csv ? Format::kCsv : json ? Format::kJson : Format::kText;
}

}  // namespace zvrom
