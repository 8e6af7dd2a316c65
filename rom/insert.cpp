// zvrom insert IMAGE FILE... -o OUT: packed files back into an image, each at
// its header offset and within its room, checked before the output appears.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>
#include <vector>

#include "checksum.hpp"
#include "command.hpp"
#include "expand.hpp"
#include "format.hpp"
#include "image_file.hpp"
#include "insert.hpp"
#include "io.hpp"
#include "packers.hpp"
#include "parallel.hpp"
#include "report.hpp"
#include "rom_facts.hpp"
#include "survey.hpp"

namespace zvrom {

namespace {

constexpr zv::OptionDef kOptions[] = {{"--output", "-o", true},  {"--at", "", true, true},
                                       {"--packed", "", false, true}, {"--expanded", "", false, true},
                                       {"--to", "", true},         {"--jobs", "-j", true}};

enum class Kind { kUnknown, kPacked, kExpanded };

// One FILE of the command line and where it goes.
struct Request {
  std::string file;
  std::uint64_t offset = 0;
  bool by_name = true;  // placed by its name (a search start); otherwise by --at
  Kind kind = Kind::kUnknown;
  std::string suffix;   // the game suffix its name carries, " ZV.bin" or " ZVV2.bin"
};

struct CommandLine {
  std::string image;
  std::vector<Request> requests;
};

std::optional<std::uint64_t> parse_hex(std::string_view text) {
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "2e2540 ZV.bin" (packed), "2e2540 ZV expanded.bin" (expanded) and zvpack's
// "2e2540 ZV expanded compress.bin" (packed), ZVV2 likewise, in any folder.
std::optional<Request> parse_extracted_name(const std::string& file) {
  const std::size_t slash = file.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  const std::size_t blank = name.find(' ');
  if (blank == std::string::npos) return std::nullopt;
  const std::optional<std::uint64_t> offset = parse_hex(std::string_view(name).substr(0, blank));
  if (!offset) return std::nullopt;
  struct Form {
    std::string_view tail;
    std::string_view suffix;
    Kind kind;
  };
  static constexpr Form kForms[] = {
      {" ZV.bin", " ZV.bin", Kind::kPacked},
      {" ZV expanded.bin", " ZV.bin", Kind::kExpanded},
      {" ZV expanded compress.bin", " ZV.bin", Kind::kPacked},
      {" ZVV2.bin", " ZVV2.bin", Kind::kPacked},
      {" ZVV2 expanded.bin", " ZVV2.bin", Kind::kExpanded},
      {" ZVV2 expanded compress.bin", " ZVV2.bin", Kind::kPacked},
  };
  const std::string_view tail = std::string_view(name).substr(blank);
  for (const Form& form : kForms) {
    if (tail == form.tail) return Request{file, *offset, true, form.kind, std::string(form.suffix)};
  }
  return std::nullopt;
}

CommandLine read_command_line(const zv::ParsedArgs& args) {
  CommandLine line;
  std::optional<std::size_t> open_at;  // the --at request still waiting for its FILE
  std::optional<std::size_t> last_at;  // the latest --at request
  for (const zv::Argument& item : args.items) {
    if (item.option == "--at") {
      if (open_at) usage_error(kInsertCommand, "--at " + item.value + " comes before the FILE of the --at before it");
      const std::optional<std::uint64_t> offset = parse_hex(item.value);
      if (!offset) usage_error(kInsertCommand, "--at takes a hexadecimal offset, not " + item.value);
      line.requests.push_back({"", *offset, false, Kind::kUnknown, ""});
      open_at = last_at = line.requests.size() - 1;
    } else if (item.option == "--packed" || item.option == "--expanded") {
      if (!last_at || line.requests[*last_at].kind != Kind::kUnknown) {
        usage_error(kInsertCommand, item.option + " tells what the FILE of an --at holds: give one after each --at");
      }
      line.requests[*last_at].kind = item.option == "--packed" ? Kind::kPacked : Kind::kExpanded;
    } else if (item.option.empty()) {
      if (open_at) {
        line.requests[*open_at].file = item.value;
        open_at.reset();
      } else if (line.image.empty()) {
        line.image = item.value;
      } else if (std::optional<Request> named = parse_extracted_name(item.value)) {
        line.requests.push_back(*named);
      } else {
        usage_error(kInsertCommand, "cannot tell where " + item.value +
                                        " goes: name it as zvextract names its files (\"2e2540 ZV.bin\", "
                                        "\"2e2540 ZV expanded.bin\") or give --at HEX with --packed or --expanded");
      }
    }
  }
  if (open_at) usage_error(kInsertCommand, "--at needs a FILE after it");
  if (line.image.empty()) usage_error(kInsertCommand, "it needs the IMAGE and at least one FILE");
  if (line.requests.empty()) usage_error(kInsertCommand, "it needs at least one FILE to insert");
  for (const Request& request : line.requests) {
    if (request.kind == Kind::kUnknown) {
      usage_error(kInsertCommand, "--at " + bare_hex(request.offset) + " needs --packed or --expanded");
    }
  }
  return line;
}

// One FILE read, placed and packed.
struct Insertion {
  const Request* request = nullptr;
  const zv::rom::SurveyedFile* file = nullptr;
  Bytes data;                  // the expanded data
  std::optional<Bytes> given;  // the packed file as given
  zv::rom::Fitting fitting;
  std::uint32_t header_size = 0;  // packed_size in the new header
};

const zv::rom::SurveyedFile& locate(const Request& request, const Image& image, const zv::rom::Profile& profile,
                                    const zv::rom::Survey& survey) {
  if (request.by_name && request.suffix != profile.suffix) {
    usage_error(kInsertCommand, request.file + " is named for the other game: " + image.name + " is " +
                                    std::string(profile.name) + ", whose files end in \"" +
                                    std::string(profile.suffix) + "\"");
  }
  const zv::rom::SurveyedFile* file = survey.find(request.offset);
  if (file == nullptr || (request.by_name && file->entry.search_start != request.offset)) {
    usage_error(kInsertCommand, std::string(request.by_name ? request.file + ": " : "") + "no packed file of " +
                                    image.name + " has its " +
                                    (request.by_name ? "search start" : "search start or header") + " at " +
                                    hex(request.offset) + " (see zvrom list " + image.name + ")");
  }
  if (file->entry.runs_past_end) {
    fail(zv::kExitDamagedInput, image.name + ": the packed file at " + hex(file->entry.header_offset) +
                                    " runs past the image's end; nothing can be put in its place");
  }
  return *file;
}

// The packed file as given, checked whole, and its expanded data.
void read_packed(Insertion& insertion) {
  const std::string& name = insertion.request->file;
  Bytes packed = read_whole_file(name, 0xFFFFFFFFu, "a packed file");
  if (packed.size() < zv::kHeaderSize) {
    fail(zv::kExitDamagedInput, name + " is not a packed file: it is shorter than the 12-byte header");
  }
  const zv::PackedHeader header = zv::PackedHeader::read(packed.data());
  if (header.packed_size != packed.size()) {
    fail(zv::kExitDamagedInput, name + " is not a whole packed file: its packed_size says " +
                                    hex(header.packed_size) + " bytes, the file holds " + hex(packed.size()));
  }
  if (packed.size() % 4 != 0) {
    fail(zv::kExitDamagedInput, name + " is not a whole packed file: its length " + hex(packed.size()) +
                                    " is not a multiple of 4, as every packed file's is");
  }
  if (zv::overstates_expansion(header)) {
    fail(zv::kExitDamagedInput, name + " is damaged: " + zv::overstated_reason(header, true));
  }
  bool truncated = false;
  {
    zv::MemorySource in(packed);
    zv::VectorSink out(insertion.data);
    truncated = zv::Expand(in, out).truncated;
  }
  if (truncated) fail(zv::kExitDamagedInput, name + " is damaged: it ends before the end its header gives");
  insertion.given = std::move(packed);
}

std::string_view packing_name(zv::rom::Packing packing) {
  switch (packing) {
    case zv::rom::Packing::kGiven: return "as given";
    case zv::rom::Packing::kExact: return "exact";
    case zv::rom::Packing::kSmallest: return "smallest";
  }
  return "";
}

std::string too_large_message(const Insertion& insertion) {
  const std::uint64_t size = insertion.fitting.packed.size();
  const std::uint64_t room = insertion.file->room;
  return insertion.request->file + " does not fit at " + hex(insertion.file->entry.header_offset) +
         ": packed it takes " + hex(size) + " bytes (" + std::string(packing_name(insertion.fitting.packing)) +
         ", the smallest packing tried too), its room is " + hex(room) + " bytes, " + hex(size - room) +
         " bytes too many; nothing was written";
}

std::string mismatch_message(const zv::rom::VerifyFailure& failure) {
  switch (failure.mismatch) {
    case zv::rom::Mismatch::kWalkDiffers:
      return "the new image's walk differs from the old one's at " + hex(failure.header_offset);
    case zv::rom::Mismatch::kInsertedDiffers:
      return "the file inserted at " + hex(failure.header_offset) + " does not expand to the data given";
    case zv::rom::Mismatch::kOtherFileChanged:
      return "the packed file at " + hex(failure.header_offset) + " changed though nothing was inserted there";
  }
  return "";
}

std::string report_text(const Image& image, const std::string& output, const std::vector<Insertion>& insertions,
                        const ChecksumReport& sums, bool fixed) {
  std::string text = image.name + " -> " + output + "\n\n";
  Table table({"header", "file", "old", "new", "room", "packing", "note"});
  for (const Insertion& insertion : insertions) {
    const zv::rom::SurveyedFile& file = *insertion.file;
    std::string note;
    if (file.ends_at_skip) {
      note = "ends at the skip stretch at " + hex(file.end()) + ": packed_size kept at " + hex(insertion.header_size);
    }
    table.add({bare_hex(file.entry.header_offset), insertion.request->file, bare_hex(file.entry.header.packed_size),
               bare_hex(insertion.fitting.packed.size()), bare_hex(file.room),
               std::string(packing_name(insertion.fitting.packing)), note});
  }
  text += table.text() + "\n";
  if (sums.chip == zv::BootChip::kUnknown) {
    text += "Checksums: the boot chip is unknown (boot code CRC-32 " + hex(sums.boot_crc) + "); left as they were\n";
  } else {
    text += "Checksums: boot chip " + boot_chip_line(sums) + ", CRC1 " + hex(*sums.crc1.computed) + ", CRC2 " +
            hex(*sums.crc2.computed) + (fixed ? ", fixed" : ", already right") + "\n";
  }
  return text + "Checked: the walk meets the same headers, every inserted file expands to its data, every other "
                "packed file is unchanged\n";
}

int run(const zv::ParsedArgs& args) {
  const CommandLine line = read_command_line(args);
  const std::optional<std::string> output = args.value("--output");
  if (!output) usage_error(kInsertCommand, "it needs -o OUT");
  const unsigned threads = jobs_option(kInsertCommand, args);
  const std::optional<zv::rom::ByteOrder> to = order_option(kInsertCommand, args.value("--to"));

  Image image = load_image(line.image);
  const zv::rom::ByteOrder order = to.value_or(image.order);
  for (const zv::rom::ByteOrder each : {image.order, order}) require_length_for_order(line.image, image.bytes.size(), each);
  const zv::rom::Profile& profile = game_profile(image);
  zv::rom::MemoryImage source(image.bytes);
  const zv::rom::Survey survey = zv::rom::survey_region(source, profile);

  std::vector<Insertion> insertions(line.requests.size());
  std::vector<std::string> inputs{line.image};
  for (std::size_t i = 0; i < line.requests.size(); ++i) {
    Insertion& insertion = insertions[i];
    insertion.request = &line.requests[i];
    insertion.file = &locate(line.requests[i], image, profile, survey);
    for (std::size_t j = 0; j < i; ++j) {
      if (insertions[j].file == insertion.file) {
        usage_error(kInsertCommand, insertions[j].request->file + " and " + insertion.request->file +
                                        " both go to the packed file at " + hex(insertion.file->entry.header_offset));
      }
    }
    inputs.push_back(insertion.request->file);
  }
  for (Insertion& insertion : insertions) {
    if (insertion.request->kind == Kind::kPacked) {
      read_packed(insertion);
    } else {
      insertion.data = read_whole_file(insertion.request->file, 0xFFFFFFFFu, "a file to pack");
    }
  }

  // The packings do not depend on each other.
  const unsigned per_file = threads_per_file(insertions.size(), threads);
  const zv::rom::Packer exact = exact_packer(per_file);
  const zv::rom::Packer smallest = smallest_packer(per_file);
  run_parallel(insertions.size(), threads, [&](std::size_t i) {
    Insertion& insertion = insertions[i];
    insertion.fitting = zv::rom::fit_into_room(insertion.data, insertion.given ? &*insertion.given : nullptr,
                                               insertion.file->room, exact, smallest);
  });
  int status = 0;
  for (const Insertion& insertion : insertions) {
    if (!insertion.fitting.fits) status = report({zv::kExitFoundWrong, too_large_message(insertion)});
  }
  if (status != 0) return status;

  Bytes changed = image.bytes;
  std::vector<zv::rom::InsertedFile> inserted;
  for (Insertion& insertion : insertions) {
    insertion.header_size = zv::rom::place_packed_file(changed, *insertion.file, insertion.fitting.packed);
    inserted.push_back({insertion.file->entry.header_offset, insertion.data});
  }
  const ChecksumReport sums = check_checksums(changed);
  const bool fix = sums.chip != zv::BootChip::kUnknown && !sums.all_good();
  if (fix) zv::store_checksums(changed, {*sums.crc1.computed, *sums.crc2.computed});
  if (const auto mismatch = zv::rom::verify_insert(image.bytes, changed, profile, survey, inserted)) {
    fail(zv::kExitFoundWrong, output.value() + " was not written: " + mismatch_message(*mismatch));
  }
  write_image(*output, std::move(changed), order, inputs);
  print(report_text(image, *output, insertions, sums, fix));
  return 0;
}

}  // namespace

const Command kInsertCommand{
    "insert",
    "put packed or expanded files back into an image, each within its room",
    "usage: zvrom insert IMAGE FILE... -o OUT [--to z64|v64|n64] [-j N]\n"
    "       zvrom insert IMAGE --at HEX (--packed | --expanded) FILE ... -o OUT\n"
    "\n"
    "Each FILE is named as zvextract names its files: \"2e2540 ZV.bin\" is a packed\n"
    "file, \"2e2540 ZV expanded.bin\" an expanded one (zvpack's \"2e2540 ZV expanded\n"
    "compress.bin\" a packed one), ZVV2 likewise, in any folder; or it follows\n"
    "--at HEX, a search start or a header offset of zvrom list, with --packed or\n"
    "--expanded before or after it. An expanded file is packed with zvpack's\n"
    "encoder. The new packed file goes to the old one's header offset; it may take\n"
    "the old file's bytes and the zero bytes after them up to the next non-zero\n"
    "word (its room), and the rest of the old file is zeroed. When it does not\n"
    "fit, the smallest packing is tried; when that does not fit either, nothing is\n"
    "written (status 1). A file that ends where a skip stretch begins keeps its\n"
    "packed_size. The checksums are fixed when the boot chip is known, and the new\n"
    "image is checked before it is renamed into place.\n"
    "\n"
    "  -o, --output OUT  the new image (never the input)\n"
    "  --at HEX          where the next FILE goes\n"
    "  --packed          the FILE of the --at is a packed file\n"
    "  --expanded        the FILE of the --at is expanded data\n"
    "  --to ORDER        the new image's byte order (default: the order read)\n"
    "  -j, --jobs N      threads (default: the number of processors)\n",
    kOptions,
    run,
};

}  // namespace zvrom
