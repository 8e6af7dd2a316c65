// zvrom patch ORIGINAL MODIFIED -o OUT.bps and zvrom apply ORIGINAL PATCH.bps
// -o OUT: patches in the format translators distribute, made and applied on
// the files' bytes as they are stored.
#include <algorithm>
#include <charconv>
#include <iterator>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bps.hpp"
#include "command.hpp"
#include "crc32.hpp"
#include "image_file.hpp"
#include "report.hpp"

namespace zvrom {

namespace {

// The last field is true for an option that takes a value, read with args.value(), and false for a
// switch, asked for with args.has().
constexpr zv::OptionDef kPatchOptions[] = {{"--output", "-o", true}, {"--allow-empty", "", false}};
constexpr zv::OptionDef kApplyOptions[] = {{"--output", "-o", true}, {"--max-size", "", true}};

// --max-size N: bytes, in decimal or with 0x in hexadecimal, or with K, M or
// G after them for KiB, MiB or GiB.
std::uint64_t max_size_option(const zv::ParsedArgs& args) {
  // The unit letter comes off the end before the 0x comes off the front, so both can stand
  // together: 0x10M leaves 0x10, then 10 in base 16, and gives 16 << 20 = 16777216. K, M and G are
  // no hexadecimal digits, so the last character is never ambiguous.
  const std::optional<std::string> given = args.value("--max-size");
  if (!given) return zv::kDefaultMaxPatchTarget;
  std::string_view text = *given;
  unsigned shift = 0;
  if (!text.empty()) {
    switch (text.back()) {
      case 'K': case 'k': shift = 10; break;
      case 'M': case 'm': shift = 20; break;
      case 'G': case 'g': shift = 30; break;
      default: break;
    }
    if (shift > 0) text.remove_suffix(1);
  }
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
    base = 16;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The whole text has to be digits: from_chars stops at the first other character, so 12x leaves
  // `end` short of the end, and a sign or a leading blank fails at once. Zero is refused. The
  // bound is tested before the shift because bits shifted out of an unsigned value vanish
  // silently: with G, 17179869183 is the largest number that still fits.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value == 0 ||
      value > (UINT64_MAX >> shift)) {
    usage_error(kApplyCommand, "--max-size takes a number of bytes, such as 268435456, 0x10000000 or 256M, not " +
                                   *given);
  }
  return value << shift;
}

std::string required_output(const Command& command, const zv::ParsedArgs& args) {
  const std::optional<std::string> output = args.value("--output");
  // The dereference below relies on usage_error not returning.
  if (!output) usage_error(command, "it needs -o OUT");
  return *output;
}

int run_patch(const zv::ParsedArgs& args) {
  const std::vector<std::string> names = expect_files(kPatchCommand, args, 2, "the ORIGINAL and the MODIFIED file");
  const std::string output = required_output(kPatchCommand, args);
  // The output's name is checked before either file is read, so a wrong command line costs no
  // work.
  refuse_input_as_output(output, names);
  const InputBytes original_file(names[0], zv::kDefaultMaxPatchTarget, "a file to patch");
  const InputBytes modified_file(names[1], zv::kDefaultMaxPatchTarget, "a file to patch");
  // The spans own nothing: original_file and modified_file have to live until the patch is made
  // and the sizes are printed.
  const std::span<const std::uint8_t> original = original_file.bytes();
  const std::span<const std::uint8_t> modified = modified_file.bytes();
  // Files of different lengths are told apart by their sizes alone, without comparing bytes; only
  // equal lengths are compared through. Two empty files count as identical too.
  if (std::ranges::equal(original, modified) && !args.has("--allow-empty")) {
    fail(zv::kExitFoundWrong, names[0] + " and " + names[1] +
                                  " are identical: a patch between them would change nothing; nothing was written "
                                  "(--allow-empty writes it)");
  }
  const Bytes patch = zv::create_patch(original, modified);
  write_output(output, patch, names);
  print(output + ": " + hex(patch.size()) + " bytes, makes " + names[1] + " (" + hex(modified.size()) +
        " bytes) from " + names[0] + " (" + hex(original.size()) + " bytes)\n");
  return 0;
}

// A little-endian word of the patch's last twelve bytes: the CRC-32s of the
// source (at 12 from the end) and of the target (at 8).
std::uint32_t footer_word(const Bytes& patch, std::size_t from_end) {
  // The patch must hold at least from_end bytes, or the unsigned subtraction wraps round. The
  // callers here read these words only after apply_patch has reported a source mismatch. In a
  // patch of 100 bytes, the source's word is at 88 to 91.
  const std::size_t at = patch.size() - from_end;
  // Each byte is widened to 32 unsigned bits before its shift, since a byte of 0x80 or more
  // shifted by 24 would not fit a signed int. The bytes 78 56 34 12 give 0x12345678.
  return std::uint32_t{patch[at]} | std::uint32_t{patch[at + 1]} << 8 | std::uint32_t{patch[at + 2]} << 16 |
         std::uint32_t{patch[at + 3]} << 24;
}
std::uint32_t source_crc_of(const Bytes& patch) { return footer_word(patch, 12); }
std::uint32_t target_crc_of(const Bytes& patch) { return footer_word(patch, 8); }

bool looks_like_patch(std::span<const std::uint8_t> bytes) {
  // The length is tested first because std::equal reads as many bytes from `bytes` as the magic
  // has. Only the start is looked at, so a damaged patch can still pass.
  return bytes.size() >= zv::kPatchMinimumSize && std::equal(std::begin(zv::kPatchMagic), std::end(zv::kPatchMagic), bytes.begin());
}

// When the original is a cartridge image in another byte order than the one
// the patch was made for, says which order would fit.
std::string byte_order_hint(const std::string& name, std::span<const std::uint8_t> original, const Bytes& patch) {
  // The original is brought to native order once, and each other order is then made from that
  // copy, so no pair of orders needs a conversion of its own. The order whose CRC-32 equals the
  // one in the patch's footer is the one to convert to; with no match, or no order recognised, the
  // hint is empty.
  const zv::rom::Identity identity = zv::rom::identify(original);
  if (!identity.order) return "";
  Bytes native(original.begin(), original.end());
  zv::rom::to_native(*identity.order, native);
  for (const zv::rom::ByteOrder order :
       {zv::rom::ByteOrder::kNative, zv::rom::ByteOrder::kSwapped16, zv::rom::ByteOrder::kSwapped32}) {
    // The order the file is in now has been tried already: its CRC-32 is the mismatch that led
    // here.
    if (order == *identity.order) continue;
    // from_native changes the bytes in place, so each order starts from a fresh copy of the native
    // ones.
    Bytes converted = native;
    zv::rom::from_native(order, converted);
    if (zv::crc32(converted) == source_crc_of(patch)) {
      return " (it is for " + name + " in " + std::string(byte_order_name(order)) +
             " order: convert it first with zvrom swap --to " + std::string(byte_order_name(order)) + ")";
    }
  }
  return "";
}

int run_apply(const zv::ParsedArgs& args) {
  const std::vector<std::string> names = expect_files(kApplyCommand, args, 2, "the ORIGINAL and the PATCH");
  const std::string output = required_output(kApplyCommand, args);
  refuse_input_as_output(output, names);
  const std::uint64_t max_size = max_size_option(args);
  // A larger --max-size also lets larger inputs in, but a smaller one limits just the target: with
  // 1M the inputs may still be as large as the default allows, with 1G they may reach 1 GiB.
  const std::uint64_t input_limit = std::max(max_size, zv::kDefaultMaxPatchTarget);
  // Both uses come before write_output, which is what makes "nothing was written" true. The code
  // after each catch needs this call not to return, as it would go on with files not read or a
  // target not built.
  const auto out_of_memory = [&names](const std::string& doing) {
    fail(zv::kExitNoMemory, names[1] + " cannot be applied to " + names[0] + ": not enough memory to " + doing +
                                "; nothing was written");
  };
  // Held in an optional so that it can be constructed inside the try block and still outlive it;
  // `original` views its bytes down to the end of the function.
  std::optional<InputBytes> original_file;
  Bytes patch;
  try {
    original_file.emplace(names[0], input_limit, "a file to patch");
    patch = read_whole_file(names[1], input_limit, "a patch");
  } catch (const std::bad_alloc&) {
    out_of_memory("read them");
  }
  const std::span<const std::uint8_t> original = original_file->bytes();
  // Both tests are needed: a patch given as the ORIGINAL is accepted when the second file is a
  // patch as well, since a patch file can itself be patched.
  if (looks_like_patch(original) && !looks_like_patch(patch)) {
    usage_error(kApplyCommand, names[0] + " is a BPS patch and " + names[1] +
                                   " is not: the file to patch comes first, then the patch (zvrom apply " + names[1] +
                                   " " + names[0] + " -o " + output + ")");
  }
  zv::PatchResult result;
  try {
    result = zv::apply_patch(original, patch, max_size);
  } catch (const std::bad_alloc&) {
    out_of_memory("build its target");
  }
  // A size mismatch counts too, because a file already patched may well be longer or shorter than
  // its original.
  const bool source_differs =
      result.error == zv::PatchError::kSourceCrcMismatch || result.error == zv::PatchError::kSourceSizeMismatch;
  // This comes before the general failure so that a second run on the same file gets the clearer
  // message. The CRC-32 of the whole original is computed only when the source did not fit.
  if (source_differs && zv::crc32(original) == target_crc_of(patch)) {
    fail(zv::kExitDamagedInput, names[0] + " is already patched: its CRC-32 " + hex(target_crc_of(patch)) +
                                    " is that of the file " + names[1] + " makes; nothing was written");
  }
  if (!result.ok()) {
    std::string hint;
    // Another byte order changes the CRC-32 but not the length, so the hint is sought for a CRC
    // mismatch and not for a size mismatch.
    if (result.error == zv::PatchError::kSourceCrcMismatch) hint = byte_order_hint(names[0], original, patch);
    if (result.error == zv::PatchError::kTargetTooLarge) hint = " (--max-size allows more)";
    fail(zv::kExitDamagedInput,
         names[1] + " cannot be applied to " + names[0] + ": " + result.message + hint + "; nothing was written");
  }
  write_output(output, result.target, names);
  print(output + ": " + hex(result.target.size()) + " bytes, made from " + names[0] + " with " + names[1] + "\n");
  return 0;
}

}  // namespace

// Defined after run_patch, which it points to and which in turn names it in its error messages;
// the same holds for kApplyCommand and run_apply.
const Command kPatchCommand{
    "patch",
    "a patch (BPS) that makes MODIFIED from ORIGINAL",
    "usage: zvrom patch ORIGINAL MODIFIED -o OUT.bps [--allow-empty]\n"
    "\n"
    "Writes a patch in the BPS format that translators distribute: applied to\n"
    "ORIGINAL, it gives MODIFIED. It reads unchanged bytes from the original,\n"
    "copies moved data from it, and carries only the rest, so a patch between two\n"
    "images that differ in a few packed files is about the size of those files.\n"
    "The files are taken byte for byte as stored, whatever their byte order.\n"
    "Two identical files give no patch (status 1) unless --allow-empty is given.\n"
    "\n"
    "  -o, --output OUT.bps  the patch\n"
    "  --allow-empty         write the patch of two identical files too\n",
    kPatchOptions,
    run_patch,
};

const Command kApplyCommand{
    "apply",
    "apply a patch (BPS) to ORIGINAL",
    "usage: zvrom apply ORIGINAL PATCH.bps -o OUT [--max-size N]\n"
    "\n"
    "Builds the file that PATCH.bps makes from ORIGINAL. The original's size and\n"
    "CRC-32 are checked first and the result's CRC-32 at the end: a patch for\n"
    "another file or a damaged patch is refused (status 5) and nothing is written;\n"
    "so is a file that the patch has made already (its CRC-32 is the patch's\n"
    "target's). A patch given first is refused (status 2) with the order wanted.\n"
    "A patch that would make more than N bytes is refused too; without\n"
    "--max-size, N is 256M. When the memory runs out the status is 8.\n"
    "\n"
    "  -o, --output OUT  the patched file (never an input)\n"
    "  --max-size N      the largest file the patch may make: bytes (decimal, or\n"
    "                    hexadecimal with 0x), or KiB, MiB, GiB with K, M or G\n",
    kApplyOptions,
    run_apply,
};

}  // namespace zvrom
