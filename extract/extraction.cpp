/*
 * Turns one region of a ROM image into pairs of output files and maps refusal codes to their
 * texts. extract_region builds an Extraction, whose run() creates the two folders and then calls
 * pass() until the walk ends or a pass returns an exit status. Each pass opens both outputs, asks
 * the walk for the next entry, decodes it while the raw copy is written, and closes both files
 * before it judges the result. Damage inside a packed file is remembered and the walk goes on,
 * while a failed write or the end of the image stops it.
 */
#include "extraction.hpp"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#include "console.hpp"
#include "dialogue.hpp"
#include "expand.hpp"
#include "names.hpp"
#include "output_file.hpp"

namespace zv::extract {

int byte_order_code(int first_byte) {
  const std::optional<rom::ByteOrder> order = rom::byte_order_of(first_byte);
  if (!order) return 1;
  switch (*order) {
    case rom::ByteOrder::kNative: return 0;
    case rom::ByteOrder::kSwapped16: return 2;
    case rom::ByteOrder::kSwapped32: return 3;
  }
  // Reached only by an order without a case above, which is refused like an unrecognised first
  // byte.
  return 1;
}

int game_code(int game_byte) { return rom::game_of(game_byte) ? 0 : 4; }

std::string erratta_message(int code) {
  switch (code) {
    case 0: return "";
    case 1: return "\nEither this isn't a ROM or it is a very odd format";
    case 2: return "\nThis file is 16-bit byteswapped.\nThe ROM must be unbyteswapped.";
    case 3: return "\nThis file is 32-bit byteswapped.\nThe ROM must be unbyteswapped.";
    case 4: return "\nTry using a Zorvan series rom next time ;*)";
    default: return "\nAn unknown error occured";
  }
}

namespace {

constexpr const char* kRawFolder = "binaries";
constexpr const char* kExpandedFolder = "decompressed";

std::string hex_offset(std::uint64_t offset) {
  // A 64-bit offset needs at most 19 characters: the prefix, 16 digits and the terminator.
  char text[32];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(offset));
  return text;
}

// Returns the failure text, or nullopt on success. A folder that already exists is not an error,
// so a second run can reuse it.
std::optional<std::string> make_folder(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directory(path, error);
  if (error) return "could not create folder " + path + ": " + error.message();
  return std::nullopt;
}

// One output file of a pass; the ROM image itself is refused.
std::optional<std::string> open_output(OutputFile& file, const std::string& path,
                                       const std::string& image_name) {
  // Compared before the open, so that the image is not opened for writing while it is being read.
  if (same_file(path, image_name)) {
    return write_failure(path, "it is the ROM image being read, which is left as it is");
  }
  if (!file.open(path)) return file.open_failure();
  return std::nullopt;
}

// Closes both outputs, the raw copy first; the first failure wins.
std::optional<std::string> close_both(OutputFile& raw, OutputFile& expanded) {
  std::optional<std::string> raw_failure = raw.finish();
  // Finished even when the raw copy has failed, so that neither file is left open; the choice
  // between the two failures comes afterwards.
  std::optional<std::string> expanded_failure = expanded.finish();
  return raw_failure ? raw_failure : expanded_failure;
}

// The two outputs of one pass, named after its search start.
struct PassFiles {
  std::string raw_path;
  std::string expanded_path;
  OutputFile raw;
  OutputFile expanded;
};

// The walk over the region, pass after pass, and how it ended.
class Extraction {
 public:
  // The image, its name and the profile are held by reference and must outlive this object.
  Extraction(rom::ImageSource& image, const std::string& image_name, const rom::Profile& profile,
             const char* program, std::FILE* progress)
      : image_(image),
        image_name_(image_name),
        profile_(profile),
        walk_(image, profile),
        program_(program),
        progress_(progress) {}

  int run() {
    for (const char* folder : {kRawFolder, kExpandedFolder}) {
      if (auto failure = make_folder(folder)) return write_failed(*failure);
    }
    while (!walk_.end()) {
      // A status from a pass ends the run at once and takes precedence over damage noted earlier.
      if (std::optional<int> status = pass()) return *status;
    }
    return damaged_ ? kExitDamagedInput : EXIT_SUCCESS;
  }

 private:
  // One pass, from its progress line to its two closed files: nullopt while
  // the walk goes on; otherwise the status it ends with.
  std::optional<int> pass() {
    // Taken before walk_.next(), because both file names and the progress line carry the place
    // where the search began, not where the header was found. A search from 0x2E2540 prints
    // 2E2540.
    const std::uint32_t current = walk_.search_start();
    if (progress_ != nullptr) std::fprintf(progress_, "%X\n", current);
    const std::string raw_name = raw_copy_name(current, profile_.suffix);
    PassFiles files;
    files.raw_path = join_path(kRawFolder, raw_name);
    files.expanded_path = join_path(kExpandedFolder, expanded_name(raw_name));
    if (auto failure = open_output(files.raw, files.raw_path, image_name_)) {
      return write_failed(*failure);
    }
    if (auto failure = open_output(files.expanded, files.expanded_path, image_name_)) {
      return write_failed(*failure);
    }

    // Searched for only after both outputs are open, which is why a search that finds nothing
    // leaves two empty files behind.
    const std::optional<rom::PackedEntry> entry = walk_.next();
    if (!entry) {
      if (auto failure = close_both(files.raw, files.expanded)) return write_failed(*failure);
      report_failure(program_, "the image ends at " + hex_offset(image_.size()) +
                                   " during the search for a packed file from " +
                                   hex_offset(current) + "; " + files.raw_path + " and " +
                                   files.expanded_path + " stay empty");
      return kExitDamagedInput;
    }

    // The raw copy's sink goes to the source that Expand reads from, so both outputs come from the
    // same pass over the stored bytes.
    rom::StoredFile stored(image_, *entry, &files.raw.sink());
    const ExpandResult decoded = Expand(stored, files.expanded.sink());
    // The decoder may stop before the stored bytes do. The remainder has to be consumed before the
    // files are closed, or the raw copy would lack its tail.
    stored.skip_rest();
    // A write failure is reported ahead of any damage, since the messages below describe what the
    // files hold.
    if (auto failure = close_both(files.raw, files.expanded)) return write_failed(*failure);

    // Ends the walk, unlike the damage handled further down. With a header at 0x100 and 0x40 bytes
    // stored, the message gives the image's end as 0x140.
    if (entry->runs_past_end) {
      std::string message = "the packed file at " + hex_offset(entry->header_offset) + " (" +
                            files.raw_path + ") runs past the end of the image at " +
                            hex_offset(entry->header_offset + stored.stored_size()) +
                            "; its raw copy holds the image's bytes up to there";
      // Truncation is tested first, so a result with both flags set is described only as
      // truncated.
      if (decoded.truncated) {
        message += ", and " + files.expanded_path + " the " + std::to_string(decoded.written) +
                   " bytes decoded before the end";
      } else if (decoded.overstated) {
        message += ", and " + files.expanded_path + " the " + std::to_string(decoded.written) +
                   " bytes its items give (" + overstated_reason(decoded.addies) + ")";
      }
      report_failure(program_, message);
      return kExitDamagedInput;
    }
    if (decoded.truncated) {
      report_failure(program_, "the packed file at " + hex_offset(entry->header_offset) +
                                   " is damaged: it ends before the end its header gives; " +
                                   files.expanded_path + " keeps the " +
                                   std::to_string(decoded.written) +
                                   " bytes decoded before the end");
      // Only noted: the pass still returns nullopt, later packed files are extracted, and run()
      // turns the flag into kExitDamagedInput at the end.
      damaged_ = true;
    } else if (decoded.overstated) {
      report_failure(program_, "the packed file at " + hex_offset(entry->header_offset) + " is damaged: " +
                                   overstated_reason(decoded.addies) + "; " + files.expanded_path +
                                   " keeps the " + std::to_string(decoded.written) + " bytes its items give");
      damaged_ = true;
    }
    return std::nullopt;
  }

  int write_failed(const std::string& message) {
    report_failure(program_, message);
    return kExitWriteFailed;
  }

  rom::ImageSource& image_;
  const std::string& image_name_;
  const rom::Profile& profile_;
  rom::RegionWalk walk_;
  const char* program_;
  // Null turns the progress lines off; failure reports do not depend on it.
  std::FILE* progress_;
  bool damaged_ = false;  // a packed file was cut short by its own size, or overstated its stream
};

}  // namespace

int extract_region(rom::ImageSource& image, const std::string& image_name,
                   const rom::Profile& profile, const char* program, std::FILE* progress) {
  // The temporary lives until run() returns, so the references it holds to the arguments stay
  // valid throughout.
  return Extraction(image, image_name, profile, program, progress).run();
}

}  // namespace zv::extract
