// zvscript dump IMAGE -d FOLDER: the script of every packed file of a game's
// region that holds text (or of every one), named after zvextract's names.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "commands.hpp"
#include "console.hpp"
#include "dialogue.hpp"
#include "expand.hpp"
#include "files.hpp"
#include "names.hpp"
#include "threads.hpp"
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

// An image read from its file only as far as the walk over its region
// needs, in blocks, turned to native order as they come.
class LoadedImage final : public zv::rom::ImageSource {
 public:
  LoadedImage(std::FILE* file, std::uint64_t size, zv::rom::ByteOrder order) : file_(file), size_(size), order_(order) {
    bytes_.reserve(static_cast<std::size_t>(size));
  }

  std::uint64_t size() const override { return size_; }

  std::span<const std::uint8_t> read_at(std::uint64_t position) override {
    if (position >= bytes_.size() && !load_to(position + 1)) return {};
    return std::span<const std::uint8_t>(bytes_).subspan(static_cast<std::size_t>(position));
  }

  // Reads on up to `end` (in whole blocks, up to the file's end); false once a read failed.
  bool load_to(std::uint64_t end) {
    end = std::min(size_, (end + kBlock - 1) / kBlock * kBlock);
    while (!failed_ && bytes_.size() < end) {
      const std::size_t old = bytes_.size();
      const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, end - old));
      bytes_.resize(old + wanted);
      const std::size_t got = std::fread(bytes_.data() + old, 1, wanted, file_);
      bytes_.resize(old + got);
      zv::rom::to_native(order_, std::span(bytes_).subspan(old));
      failed_ = got < wanted;
    }
    return !failed_;
  }

  bool failed() const { return failed_; }

 private:
  static constexpr std::uint64_t kBlock = std::uint64_t{1} << 16;  // a multiple of 4: whole words

  std::FILE* file_;
  std::uint64_t size_;
  zv::rom::ByteOrder order_;
  std::vector<std::uint8_t> bytes_;
  bool failed_ = false;
};

// The length of an open file, which is left at its start; nullopt when it cannot be told.
std::optional<std::uint64_t> size_of(std::FILE* file) {
  if (std::fseek(file, 0, SEEK_END) != 0) return std::nullopt;
  const long end = std::ftell(file);
  if (end < 0 || std::fseek(file, 0, SEEK_SET) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(end);
}

// Why the image whose first bytes are `start` (as stored) and whose size is
// `size` is not one of the games', or empty.
std::string refusal_of(const std::string& name, std::span<const std::uint8_t> start, std::uint64_t size) {
  const zv::rom::Identity identity = zv::rom::identify(start);
  if (size > kLargestImage) return name + " is larger than a cartridge image can be (" + hex(kLargestImage) + " bytes)";
  if (!identity.order) {
    char first[8] = "nothing";
    if (!start.empty()) std::snprintf(first, sizeof first, "0x%02X", start[0]);
    return name + " is not a cartridge image: it begins with " + first +
           ", where an image begins with 0x80 (z64), 0x37 (v64) or 0x40 (n64)";
  }
  if (size < kCartridgeHeader) {
    return name + " is not a cartridge image: it is " + std::to_string(size) + " bytes long, shorter than the 64-byte header";
  }
  if (!identity.game) {
    std::vector<std::uint8_t> native(start.begin(), start.end());
    zv::rom::to_native(*identity.order, native);
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X", native[zv::rom::kGameByteOffset]);
    return name + " is not an image of Zorvan or Zorvan V2: its game byte at 0x3D is " + byte + ", not 0x58 or 0x5A";
  }
  return "";
}

// The kind of a packed file's expanded bytes.
zv::TextKind kind_of(zv::rom::ImageSource& image, const zv::rom::PackedEntry& entry) {
  zv::rom::StoredFile stored(image, entry);
  zv::TextKindSink sink(entry.header.expanded_size);
  zv::Expand(stored, sink);
  return sink.finish();
}

// A script to dump: where it goes, and once made in memory, its bytes.
struct Dumped {
  const zv::rom::PackedEntry* entry = nullptr;
  bool jump = false;
  std::string name;  // of the script
  std::string what;  // the packed file, for people
  std::vector<std::uint8_t> script;
  std::string fault;  // why the file is damaged, when it is
  std::uint64_t header_size = 0;
  std::uint64_t text_size = 0;
};

// The files whose scripts are made side by side in memory hold this many
// expanded bytes in all (a file that holds more is one batch of its own,
// written as it is made), so that memory stays bounded whatever the image.
constexpr std::uint64_t kBatchBytes = std::uint64_t{8} << 20;

// Writes the script of one packed file to `out`.
void dump_into(zv::rom::ImageSource& image, Dumped& one, zv::Sink& out, const zv::ScriptTable* table) {
  // A header that promises more than its stream can give is refused before
  // anything is made of it.
  if (zv::overstates_expansion(one.entry->header)) {
    one.fault = zv::overstated_reason(one.entry->header);
    return;
  }
  zv::ScriptDump dump(out, one.jump, table);
  zv::rom::StoredFile stored(image, *one.entry);
  if (zv::Expand(stored, dump).truncated) one.fault = "it ends before the end its header gives";
  dump.finish();
  one.header_size = dump.header_size();
  one.text_size = dump.text_size();
}

void make_script(zv::rom::ImageSource& image, Dumped& one, const zv::ScriptTable* table) {
  zv::VectorSink out(one.script);
  dump_into(image, one, out, table);
}

// What writing one script came to: the line for standard output, or the failure.
struct Outcome {
  int status = 0;
  std::string text;
};

// Writes one script (made in memory, or made now). Prints nothing, so that
// scripts may be written side by side and reported in order.
Outcome write_script(zv::rom::ImageSource& image, const std::string& image_name, Dumped& one, bool made,
                     const zv::ScriptTable* table) {
  zv::OutputFile out;
  if (one.fault.empty()) {
    if (!out.open_replacing(one.name, {image_name})) return {zv::kExitWriteFailed, out.open_failure()};
    if (made) {
      out.sink().write(one.script);
    } else {
      dump_into(image, one, out.sink(), table);
    }
  }
  if (!one.fault.empty()) {  // the unfinished replacement is removed
    return {zv::kExitDamagedInput, image_name + ": " + one.what + " is damaged: " + one.fault + "; " + one.name +
                                       " is not written"};
  }
  if (const std::optional<std::string> failure = out.finish()) return {zv::kExitWriteFailed, *failure};
  std::string line = one.name + ": the script of " + one.what + ", " + std::to_string(one.text_size) + " bytes of text";
  if (one.header_size > 0) line.append(" after a header of ").append(std::to_string(one.header_size)).append(" bytes");
  return {0, line};
}

}  // namespace

int dump_image(const std::string& image_name, const std::string& folder, const ImageDumpOptions& options) {
  int status = 0;
  std::FILE* in = open_input_file(image_name);
  if (in == nullptr) return zv::kExitUnreadable;
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(in, &std::fclose);
  std::array<std::uint8_t, kCartridgeHeader> start{};
  const std::size_t got = std::fread(start.data(), 1, start.size(), in);
  const std::optional<std::uint64_t> size = got == start.size() ? size_of(in) : got;
  if (read_failed(in, image_name)) return zv::kExitUnreadable;
  if (!size) {
    zv::report_failure(kProgram, zv::read_failure(image_name, errno != 0 ? errno : EIO));
    return zv::kExitUnreadable;
  }
  if (const std::string refusal = refusal_of(image_name, std::span(start).first(got), *size); !refusal.empty()) {
    zv::report_failure(kProgram, refusal);
    return zv::kExitDamagedInput;
  }
  const zv::rom::Identity identity = zv::rom::identify(start);
  const zv::rom::Profile& profile = zv::rom::profile_of(*identity.game);

  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    zv::report_failure(kProgram, "could not create folder " + folder + ": " + error.message());
    return zv::kExitWriteFailed;
  }

  LoadedImage image(in, *size, *identity.order);
  std::vector<zv::rom::PackedEntry> entries;
  zv::rom::RegionWalk walk(image, profile);
  std::uint64_t needed = 0;  // the end of the last file's bytes
  while (const std::optional<zv::rom::PackedEntry> entry = walk.next()) {
    entries.push_back(*entry);
    needed = std::max(needed, entry->header_offset + entry->header.packed_size);
  }
  // All of it read before the threads read it.
  if (!image.load_to(needed) || image.failed()) {
    zv::report_failure(kProgram, zv::read_failure(image_name, errno != 0 ? errno : EIO));
    return zv::kExitUnreadable;
  }

  // Which files hold text, every file on a thread of its own.
  std::vector<zv::TextKind> kinds(entries.size());
  zv::run_parallel(entries.size(), [&](std::size_t i) { kinds[i] = kind_of(image, entries[i]); });
  std::vector<Dumped> dumped;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!options.all && !holds_text(kinds[i])) continue;
    const std::string raw_name = zv::raw_copy_name(entries[i].search_start, profile.suffix);
    Dumped one;
    one.entry = &entries[i];
    one.jump = options.jump || kinds[i] == zv::TextKind::kTextAfterJump;
    one.name = zv::join_path(folder, zv::derived_name(raw_name, " script.txt"));
    one.what = "the packed file at " + hex(entries[i].header_offset) + " (" + raw_name + ")";
    dumped.push_back(std::move(one));
  }

  // The scripts made side by side in memory, a batch of files at a time,
  // and written in the walk's order; a file too large for a batch is
  // written as it is made.
  for (std::size_t first = 0; first < dumped.size();) {
    std::size_t end = first;
    for (std::uint64_t batch = 0; end < dumped.size() && (end == first || batch + dumped[end].entry->header.expanded_size <= kBatchBytes);
         ++end) {
      batch += dumped[end].entry->header.expanded_size;
    }
    const bool in_memory = end - first > 1 || dumped[first].entry->header.expanded_size <= kBatchBytes;
    if (in_memory) {
      zv::run_parallel(end - first, [&](std::size_t i) { make_script(image, dumped[first + i], options.table); });
    }
    std::vector<Outcome> outcomes(end - first);
    zv::run_parallel(end - first, [&](std::size_t i) {
      outcomes[i] = write_script(image, image_name, dumped[first + i], in_memory, options.table);
      dumped[first + i].script = {};
    });
    // Reported in the walk's order; a script that could not be written stops
    // the dump after its batch.
    bool write_failed = false;
    for (const Outcome& outcome : outcomes) {
      if (outcome.status == 0) {
        std::printf("%s\n", outcome.text.c_str());
        continue;
      }
      zv::report_failure(kProgram, outcome.text);
      write_failed = write_failed || outcome.status == zv::kExitWriteFailed;
      if (status == 0) status = outcome.status;
    }
    if (write_failed) return zv::kExitWriteFailed;
    first = end;
  }
  return status;
}

}  // namespace zvscript
