// zvscript dump IMAGE -d FOLDER: the script of every packed file of a game's
// region that holds text (or of every one), named after zvextract's names.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "commands.hpp"
#include "console.hpp"
#include "dialogue.hpp"
#include "expand.hpp"
#include "names.hpp"
#include "rom.hpp"
#include "text_kind.hpp"
#include "text_script.hpp"

namespace zvscript {

namespace {

constexpr std::uint64_t kLargestImage = std::uint64_t{64} << 20;  // the largest cartridge
constexpr std::size_t kCartridgeHeader = 0x40;

std::string hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

// The image in native order; nullopt with the failure reported and `status` set.
std::optional<std::vector<std::uint8_t>> read_image(const std::string& name, int& status) {
  std::FILE* in = open_input_file(name);
  if (in == nullptr) {
    status = zv::kExitUnreadable;
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes;
  std::error_code size_error;
  const std::uintmax_t size = std::filesystem::file_size(name, size_error);
  if (!size_error) bytes.reserve(static_cast<std::size_t>(std::min<std::uintmax_t>(size, kLargestImage + 1)));
  std::vector<std::uint8_t> block(1 << 16);
  for (std::size_t got; bytes.size() <= kLargestImage && (got = std::fread(block.data(), 1, block.size(), in)) > 0;) {
    bytes.insert(bytes.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
  }
  const bool unreadable = read_failed(in, name);
  std::fclose(in);
  if (unreadable) {
    status = zv::kExitUnreadable;
    return std::nullopt;
  }
  std::string refusal;
  const zv::rom::Identity identity = zv::rom::identify(bytes);
  if (bytes.size() > kLargestImage) {
    refusal = name + " is larger than a cartridge image can be (" + hex(kLargestImage) + " bytes)";
  } else if (!identity.order) {
    char first[8] = "nothing";
    if (!bytes.empty()) std::snprintf(first, sizeof first, "0x%02X", bytes[0]);
    refusal = name + " is not a cartridge image: it begins with " + first +
              ", where an image begins with 0x80 (z64), 0x37 (v64) or 0x40 (n64)";
  } else if (bytes.size() < kCartridgeHeader) {
    refusal = name + " is not a cartridge image: it is " + std::to_string(bytes.size()) +
              " bytes long, shorter than the 64-byte header";
  } else if (!identity.game) {
    zv::rom::to_native(*identity.order, bytes);
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X", bytes[zv::rom::kGameByteOffset]);
    refusal = name + " is not an image of Zorvan or Zorvan V2: its game byte at 0x3D is " + byte + ", not 0x58 or 0x5A";
  }
  if (!refusal.empty()) {
    zv::report_failure(kProgram, refusal);
    status = zv::kExitDamagedInput;
    return std::nullopt;
  }
  zv::rom::to_native(*identity.order, bytes);
  return bytes;
}

// The kind of a packed file's expanded bytes.
zv::TextKind kind_of(zv::rom::ImageSource& image, const zv::rom::PackedEntry& entry) {
  zv::rom::StoredFile stored(image, entry);
  zv::TextKindSink sink(entry.header.expanded_size);
  zv::Expand(stored, sink);
  return sink.finish();
}

}  // namespace

int dump_image(const std::string& image_name, const std::string& folder, const ImageDumpOptions& options) {
  int status = 0;
  const std::optional<std::vector<std::uint8_t>> bytes = read_image(image_name, status);
  if (!bytes) return status;
  const zv::rom::Game game = *zv::rom::game_of((*bytes)[zv::rom::kGameByteOffset]);
  const zv::rom::Profile& profile = zv::rom::profile_of(game);

  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    zv::report_failure(kProgram, "could not create folder " + folder + ": " + error.message());
    return zv::kExitWriteFailed;
  }

  zv::rom::MemoryImage image(*bytes);
  zv::rom::RegionWalk walk(image, profile);
  while (const std::optional<zv::rom::PackedEntry> entry = walk.next()) {
    const zv::TextKind kind = kind_of(image, *entry);
    if (!options.all && !holds_text(kind)) continue;
    const std::string raw_name = zv::raw_copy_name(entry->search_start, profile.suffix);
    const std::string script_name = zv::join_path(folder, zv::derived_name(raw_name, " script.txt"));
    const std::string at = "the packed file at " + hex(entry->header_offset) + " (" + raw_name + ")";
    zv::OutputFile out;
    if (!open_output_file(out, script_name, {image_name})) return zv::kExitWriteFailed;
    const bool jump = options.jump || kind == zv::TextKind::kTextAfterJump;
    zv::ScriptDump dump(out.sink(), jump, options.table);
    zv::rom::StoredFile stored(image, *entry);
    if (zv::Expand(stored, dump).truncated) {
      zv::report_failure(kProgram, image_name + ": " + at + " is damaged: it ends before the end its header gives; " +
                                       script_name + " is not written");
      if (status == 0) status = zv::kExitDamagedInput;
      continue;  // the unfinished replacement is removed
    }
    dump.finish();
    if (!finish_output(out)) return zv::kExitWriteFailed;
    std::printf("%s: the script of %s, %llu bytes of text", script_name.c_str(), at.c_str(),
                static_cast<unsigned long long>(dump.text_size()));
    if (dump.header_size() > 0) {
      std::printf(" after a header of %llu bytes", static_cast<unsigned long long>(dump.header_size()));
    }
    std::printf("\n");
  }
  return status;
}

}  // namespace zvscript
