// zvrom info IMAGE: what the header says and what the image holds.
#include <string>

#include "checksum.hpp"
#include "command.hpp"
#include "image_file.hpp"
#include "report.hpp"
#include "rom_facts.hpp"
#include "survey.hpp"

namespace zvrom {

namespace {

constexpr zv::OptionDef kOptions[] = {{"--csv", "", false}, {"--json", "", false}};

// "good" has three states: true, false, and null when there is no computed word to compare with.
// good() is asked only when there is one.
std::string json_word(const ChecksumWord& word) {
  return "{\"stored\": " + std::to_string(word.stored) +
         ", \"computed\": " + (word.computed ? std::to_string(*word.computed) : "null") +
         ", \"good\": " + (word.computed ? (word.good() ? "true" : "false") : "null") + "}";
}

// facts.profile is empty for any other game. The survey belongs to a profile's region, so it is
// read only where a profile is present, here and in the other two formats.
std::string text_report(const ImageFacts& facts) {
  const std::string game = facts.profile ? std::string(facts.profile->name) : "other";
  std::string text;
  text += "File:          " + facts.name + "\n";
  text += "Byte order:    " + std::string(byte_order_description(facts.order)) + "\n";
  text += "Game:          " + game + " (id " + facts.game_id + ", title \"" + facts.title + "\")\n";
  text += "Image size:    " + hex(facts.size) + " bytes\n";
  text += "Boot chip:     " + boot_chip_line(facts.checksums) + "\n";
  text += "CRC1:          " + checksum_line(facts.checksums.crc1) + "\n";
  text += "CRC2:          " + checksum_line(facts.checksums.crc2) + "\n";
  // The 15 spaces put the note under the values, as each label above is padded to 15 characters.
  if (facts.checksums.zero_filled_from) text += "               " + zero_fill_note(facts.checksums) + "\n";
  if (facts.profile) {
    text += "Region:        " + hex(facts.profile->region_start) + " up to " + hex(facts.profile->region_end) + "\n";
    text += "Packed files:  " + std::to_string(facts.survey.files.size()) + " (" + walk_end_text(facts.survey) + ")\n";
  } else {
    text += "Region:        none (not an image of Zorvan or Zorvan V2)\n";
  }
  return text;
}

// Always writes the header and one row of 16 cells. The two lists must stay in step, since nothing
// but position ties a value to its column name.
std::string csv_report(const ImageFacts& facts) {
  const auto& sums = facts.checksums;
  // A missing number leaves its cell empty, so that it stays distinct from a computed word of 0,
  // written as 0.
  auto optional_number = [](const std::optional<std::uint32_t>& n) { return n ? std::to_string(*n) : ""; };
  // The verdict has the same three states as in the JSON, with an empty cell in place of null.
  auto good = [](const ChecksumWord& w) { return w.computed ? (w.good() ? "good" : "bad") : ""; };
  std::string text = csv_line({"image", "byte_order", "game", "game_id", "title", "size", "boot_chip", "crc1_stored",
                               "crc1_computed", "crc1", "crc2_stored", "crc2_computed", "crc2", "region_start",
                               "region_end", "packed_files"});
  // For another game the name is "other" and the last three cells are empty; the row keeps its
  // length.
  text += csv_line({facts.name, std::string(byte_order_name(facts.order)),
                    facts.profile ? std::string(facts.profile->name) : "other", facts.game_id, facts.title,
                    std::to_string(facts.size), chip_id(sums), std::to_string(sums.crc1.stored),
                    optional_number(sums.crc1.computed), good(sums.crc1), std::to_string(sums.crc2.stored),
                    optional_number(sums.crc2.computed), good(sums.crc2),
                    facts.profile ? std::to_string(facts.profile->region_start) : "",
                    facts.profile ? std::to_string(facts.profile->region_end) : "",
                    facts.profile ? std::to_string(facts.survey.files.size()) : ""});
  return text;
}

// Every key is written for every image, with null for what is not known, so a reader of the output
// can count on finding them all.
std::string json_report(const ImageFacts& facts) {
  const auto& sums = facts.checksums;
  std::string text = "{\n";
  text += "  \"image\": " + json_string(facts.name) + ",\n";
  text += "  \"byte_order\": " + json_string(byte_order_name(facts.order)) + ",\n";
  // Null here stands for what the text and CSV call "other".
  text += "  \"game\": " + (facts.profile ? json_string(facts.profile->name) : "null") + ",\n";
  text += "  \"game_id\": " + json_string(facts.game_id) + ",\n";
  text += "  \"title\": " + json_string(facts.title) + ",\n";
  text += "  \"size\": " + std::to_string(facts.size) + ",\n";
  text += "  \"boot_code_crc\": " + std::to_string(sums.boot_crc) + ",\n";
  // An unknown chip becomes null, though the CRC of the boot code just above is still given as a
  // number. The CSV prints chip_id in both cases.
  text += "  \"boot_chip\": " + (sums.chip == zv::BootChip::kUnknown ? "null" : json_string(chip_id(sums))) + ",\n";
  text += "  \"crc1\": " + json_word(sums.crc1) + ",\n";
  text += "  \"crc2\": " + json_word(sums.crc2) + ",\n";
  // Null when no part of the checksummed stretch had to be taken as zeros; otherwise the offset
  // from which it was.
  text += "  \"checksums_zero_filled_from\": " +
          (sums.zero_filled_from ? std::to_string(*sums.zero_filled_from) : "null") + ",\n";
  // Both branches write the same three keys and end without a comma, as they close the object. A
  // key added after them would need one in each branch.
  if (facts.profile) {
    text += "  \"region\": {\"start\": " + std::to_string(facts.profile->region_start) +
            ", \"end\": " + std::to_string(facts.profile->region_end) + "},\n";
    text += "  \"packed_files\": " + std::to_string(facts.survey.files.size()) + ",\n";
    text += "  \"walk_end\": " + json_string(walk_end_id(facts.survey.end)) + "\n";
  } else {
    text += "  \"region\": null,\n  \"packed_files\": null,\n  \"walk_end\": null\n";
  }
  return text + "}\n";
}

int run(const zv::ParsedArgs& args) {
  const std::string name = expect_files(kInfoCommand, args, 1, "the IMAGE")[0];
  // Two output formats at odds or a wrong file count are settled before the image is opened.
  const Format format = format_option(kInfoCommand, args);
  ImageReader image(name);
  // All facts are gathered before the first line is printed, so an image that can't be read leaves
  // no half-written report on standard output.
  const ImageFacts facts = gather_facts(image);
  switch (format) {
    case Format::kText: print(text_report(facts)); break;
    case Format::kCsv: print(csv_report(facts)); break;
    case Format::kJson: print(json_report(facts)); break;
  }
  // Bad checksums are only reported here and don't change the status; crc is the command that
  // returns a different one for them.
  return 0;
}

}  // namespace

const Command kInfoCommand{
    "info",
    "byte order, game, size, boot chip, header checksums, region and packed files",
    "usage: zvrom info IMAGE [--csv | --json]\n"
    "\n"
    "Prints the image's byte order, its game (Zorvan, Zorvan V2 or other, with the\n"
    "game id at 0x3B..0x3E and the title at 0x20..0x33), its size, its boot chip,\n"
    "the two header checksums stored and computed with Good or Bad, the region of\n"
    "packed files and how many packed files it holds.\n"
    "\n"
    "  --csv    one header row and one row of values, numbers in decimal\n"
    "  --json   one object, numbers as numbers\n",
    kOptions,
    run,
};

}  // namespace zvrom
