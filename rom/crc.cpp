// zvrom crc IMAGE [--fix] [-o OUT]: the boot chip and the two header
// checksums, stored beside computed, and their repair.
#include <string>

#include "checksum.hpp"
#include "command.hpp"
#include "image_file.hpp"
#include "report.hpp"
#include "rom_facts.hpp"

namespace zvrom {

namespace {

// --output, --to and --dry-run mean something only beside --fix. The table cannot say so, so run
// refuses them when --fix is missing.
constexpr zv::OptionDef kOptions[] = {{"--fix", "", false},    {"--output", "-o", true}, {"--to", "", true},
                                       {"--chip", "", true},     {"--dry-run", "", false}};

// Reads the image through an ImageReader for the report, and a second time, whole, when there is
// something to write. The option, chip and length checks all come before that second read.
int run(const zv::ParsedArgs& args) {
  const std::string name = expect_files(kCrcCommand, args, 1, "the IMAGE")[0];
  const bool fix = args.has("--fix");
  const std::optional<std::string> output = args.value("--output");
  if (!fix && output) usage_error(kCrcCommand, "-o writes the fixed image: it needs --fix");
  if (!fix && args.has("--to")) usage_error(kCrcCommand, "--to orders the fixed image: it needs --fix");
  const bool dry_run = args.has("--dry-run");
  if (!fix && dry_run) usage_error(kCrcCommand, "--dry-run tries a fix: it needs --fix");

  const std::optional<zv::rom::ByteOrder> to = order_option(kCrcCommand, args.value("--to"));
  const std::optional<zv::BootChip> chip = chip_option(kCrcCommand, args);
  // Without -o the image is its own target, so this check is for a named output alone. It comes
  // before the image is opened.
  if (output) refuse_input_as_output(*output, {name});
  // The report needs the first 0x101000 bytes only; a fix reads the whole image.
  ChecksumReport report;
  zv::rom::ByteOrder stored_order = zv::rom::ByteOrder::kNative;
  std::uint64_t size = 0;
  {
    // The reader lives in this block only: its file is closed again before the image is loaded
    // whole and perhaps replaced. The order and size are copied out for the steps below.
    ImageReader reader(name);
    report = check_checksums(read_head(reader), reader.size(), chip);
    stored_order = reader.order();
    size = reader.size();
  }
  refuse_other_chip(kCrcCommand, name, report, chip);
  const zv::rom::ByteOrder order = to.value_or(stored_order);
  // Both the order read and the order to write must divide the length. An image of 0x101002 bytes
  // passes as v64 but not as n64, where 2 bytes would be left over.
  for (const zv::rom::ByteOrder each : {stored_order, order}) {
    if (fix) require_length_for_order(name, size, each);
  }
  std::string text = name + "\nBoot chip: " + boot_chip_line(report) + "\nCRC1: " + checksum_line(report.crc1) +
                     "\nCRC2: " + checksum_line(report.crc2) + "\n";
  if (report.zero_filled_from) text += "Note: " + zero_fill_note(report) + "\n";
  print(text);

  if (!fix) return report.all_good() ? 0 : zv::kExitFoundWrong;
  // Must stay ahead of the store below, which dereferences the computed words; an unknown chip has
  // none.
  if (report.chip == zv::BootChip::kUnknown) {
    fail(zv::kExitFoundWrong, name + ": the boot chip is unknown, so the checksums cannot be computed (--chip names "
                                     "it); nothing was written");
  }
  const std::string target = output.value_or(name);
  // Good words alone are not enough to stop here: with -o the copy is still wanted, and with
  // another --to order the image is rewritten although its words are right.
  if (report.all_good() && !output && order == stored_order) {
    print("Both words are good: " + name + " is left as it is\n");
    return 0;
  }
  if (dry_run) {
    print("Dry run: " + target + " would hold the computed words; nothing was written\n");
    return 0;
  }
  Image image = load_image(name);
  // The bytes are in native order here, and write_image turns them to the wanted order afterwards,
  // so the words are turned along with the rest.
  zv::store_checksums(image.bytes, {*report.crc1.computed, *report.crc2.computed});
  // In place, the image is its own output: the temporary file keeps it safe.
  write_image(target, std::move(image.bytes), order, output ? std::vector<std::string>{name} : std::vector<std::string>{});
  print("Fixed: " + target + " holds the computed words\n");
  return 0;
}

}  // namespace

// The extern declaration in command.hpp gives this constant external linkage; a const at namespace
// scope would otherwise be local to its file.
const Command kCrcCommand{
    "crc",
    "the boot chip and the two header checksums; --fix writes the computed ones",
    "usage: zvrom crc IMAGE [--chip 6101|6102|6103|6105|6106]\n"
    "                 [--fix [-o OUT] [--to z64|v64|n64] [--dry-run]]\n"
    "\n"
    "Tells the boot chip by the CRC-32 of bytes 0x40..0xFFF (6101, 6102/7101,\n"
    "6103/7103, 6105/7105, 6106/7106, or unknown) and prints both header checksums\n"
    "(CRC1 at 0x10, CRC2 at 0x14) stored and computed, with Good or Bad. The\n"
    "checksums cover the first MiB after 0x1000; a shorter image counts as\n"
    "zero-filled up to there. Status 0 when both are good, 1 otherwise.\n"
    "\n"
    "  --fix         write the computed words: into OUT, or into IMAGE itself\n"
    "                (through a temporary file) when no -o is given; an image\n"
    "                with an unknown boot chip is never fixed (status 1)\n"
    "  -o, --output  the fixed image's name\n"
    "  --to ORDER    the fixed image's byte order (default: the order read)\n"
    "  --chip CHIP   the chip to count with when the boot code is not one of\n"
    "                the five known; refused when it names another chip than\n"
    "                the boot code's\n"
    "  --dry-run     check and report the fix, write nothing\n",
    kOptions,
    run,
};

}  // namespace zvrom
