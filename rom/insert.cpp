// zvrom insert IMAGE FILE... -o OUT: packed files back into an image, each at
// its header offset and within its room, checked before the output appears.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "checksum.hpp"
#include "command.hpp"
#include "console.hpp"
#include "expand.hpp"
#include "format.hpp"
#include "image_file.hpp"
#include "insert.hpp"
#include "io.hpp"
#include "names.hpp"
#include "packers.hpp"
#include "parallel.hpp"
#include "report.hpp"
#include "rom_facts.hpp"
#include "survey.hpp"

namespace zvrom {

namespace {

// --at, --packed and --expanded are given once for each FILE, and read_command_line takes them in
// their place among the files. The other options hold for the whole run, wherever they stand.
constexpr zv::OptionDef kOptions[] = {
    {"--output", "-o", true},         {"--at", "", true, true}, {"--packed", "", false, true},
    {"--expanded", "", false, true},  {"--to", "", true},       {"--jobs", "-j", true},
    {"--chip", "", true},             {"--dry-run", "", false}, {"--json", "", false}};

// kUnknown exists only while the command line is being read: read_command_line refuses a request
// that still has it at the end, so run may take whatever is not kPacked for expanded data.
enum class Kind { kUnknown, kPacked, kExpanded };

// One FILE of the command line and where it goes.
struct Request {
  // Empty between the --at that makes the request and the FILE that fills it; for a named file,
  // the path with its folder.
  std::string file;
  // For a named file the search start in its name; for --at either a search start or a header
  // offset.
  std::uint64_t offset = 0;
  bool by_name = true;  // placed by its name (a search start); otherwise by --at
  Kind kind = Kind::kUnknown;
  // Empty for an --at request, which has no name to hold against the image's game.
  std::string suffix;   // the game suffix its name carries, " ZV.bin" or " ZVV2.bin"
};

// When read_command_line returns one, the image is named, there is at least one request, and the
// kind of each is known.
struct CommandLine {
  std::string image;
  std::vector<Request> requests;
  std::vector<std::string> passed_over;  // files of a FOLDER whose names zvextract does not give
};

// Takes the whole text or nothing: "2e2540" and "0x2E2540" give the same value, while "2e25g"
// stops at the g and gives nullopt, as do an empty text, a bare "0x" and a number beyond 64 bits.
// The prefix is cut off by hand because from_chars does not accept it.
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
  // Either slash ends the folder part, whatever the system.
  const std::size_t slash = file.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  // The first blank parts the offset from the tail, and the tail keeps the blank. "2e2540 ZV
  // expanded.bin" gives offset 0x2E2540 and tail " ZV expanded.bin", which is kExpanded with
  // suffix " ZV.bin".
  const std::size_t blank = name.find(' ');
  if (blank == std::string::npos) return std::nullopt;
  const std::optional<std::uint64_t> offset = parse_hex(std::string_view(name).substr(0, blank));
  if (!offset) return std::nullopt;
  struct Form {
    std::string_view tail;
    std::string_view suffix;
    Kind kind;
  };
  // `tail` must match to the letter, capitals included. `suffix` is the plain packed form for each
  // game, so that locate can compare it with the profile's suffix whatever the kind of file.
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

bool is_folder(const std::string& name) {
  try {
    // With an error code a missing name gives false instead of an exception, and read_command_line
    // then reports that it cannot tell where the name goes.
    std::error_code error;
    return std::filesystem::is_directory(name, error);
  } catch (const std::exception&) {  // a name the system cannot convert names no folder
    return false;
  }
}

// Every file of `folder` that is named as zvextract names its files, in the
// order of their names (so the report's order is the same on every system);
// the others are noted as passed over.
void add_folder(CommandLine& line, const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // The error-code forms keep a failure from being thrown and leave it for the check after the
  // loop. Subfolders are not entered, and what is no regular file is dropped here without being
  // noted as passed over.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code kind_error;  // a broken link is no file, not a failure to read the folder
    if (it->is_regular_file(kind_error)) names.push_back(it->path().filename().string());
  }
  if (error) fail(zv::kExitUnreadable, "could not read " + folder + ": " + error.message());
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    // The path is joined before the name is parsed, because the request keeps it to open the file
    // later; parse_extracted_name cuts the folder off again for itself.
    const std::string file = zv::join_path(folder, name);
    if (std::optional<Request> named = parse_extracted_name(file)) {
      line.requests.push_back(*named);
    } else {
      line.passed_over.push_back(file);
    }
  }
}

// One pass in the order given, because an --at applies to what follows it. A bare argument goes to
// the --at that is waiting, else becomes the IMAGE, else is a named file, else a folder. With
// "--at 2e2540 --packed x.bin game.z64", x.bin fills the request and game.z64 is the image,
// although it comes second.
CommandLine read_command_line(const zv::ParsedArgs& args) {
  CommandLine line;
  // Positions rather than pointers, since the vector may move its requests as it grows.
  std::optional<std::size_t> open_at;  // the --at request still waiting for its FILE
  std::optional<std::size_t> last_at;  // the latest --at request
  for (const zv::Argument& item : args.items) {
    if (item.option == "--at") {
      if (open_at) usage_error(kInsertCommand, "--at " + item.value + " comes before the FILE of the --at before it");
      const std::optional<std::uint64_t> offset = parse_hex(item.value);
      if (!offset) usage_error(kInsertCommand, "--at takes a hexadecimal offset, not " + item.value);
      line.requests.push_back({"", *offset, false, Kind::kUnknown, ""});
      // The FILE clears open_at but not last_at, which is why --packed or --expanded may stand
      // before or after the FILE.
      open_at = last_at = line.requests.size() - 1;
    } else if (item.option == "--packed" || item.option == "--expanded") {
      // A kind once set is not replaced: after "--at 100 a.bin --packed", an --expanded is refused
      // until another --at comes.
      if (!last_at || line.requests[*last_at].kind != Kind::kUnknown) {
        usage_error(kInsertCommand, item.option + " tells what the FILE of an --at holds: give one after each --at");
      }
      line.requests[*last_at].kind = item.option == "--packed" ? Kind::kPacked : Kind::kExpanded;
    } else if (item.option.empty()) {
      if (open_at) {
        line.requests[*open_at].file = item.value;
        open_at.reset();
      } else if (line.image.empty()) {
        // The first bare argument that no --at claims is the image, even if it is named like an
        // extracted file.
        line.image = item.value;
      } else if (std::optional<Request> named = parse_extracted_name(item.value)) {
        // The name is judged before the file system is asked, so a name of the right form counts
        // as a file, and a missing one is reported when it is read.
        line.requests.push_back(*named);
      } else if (is_folder(item.value)) {
        add_folder(line, item.value);
      } else {
        usage_error(kInsertCommand, "cannot tell where " + item.value +
                                        " goes: name it as zvextract names its files (\"2e2540 ZV.bin\", "
                                        "\"2e2540 ZV expanded.bin\") or give --at HEX with --packed or --expanded");
      }
    }
  }
  if (open_at) usage_error(kInsertCommand, "--at needs a FILE after it");
  if (line.image.empty()) usage_error(kInsertCommand, "it needs the IMAGE and at least one FILE");
  if (line.requests.empty()) {
    usage_error(kInsertCommand, line.passed_over.empty()
                                    ? "it needs at least one FILE to insert"
                                    : "no file of the folders given is named as zvextract names its files");
  }
  // Only requests from --at can still lack a kind. The check waits until here because the option
  // may come after the FILE.
  for (const Request& request : line.requests) {
    if (request.kind == Kind::kUnknown) {
      usage_error(kInsertCommand, "--at " + bare_hex(request.offset) + " needs --packed or --expanded");
    }
  }
  return line;
}

// One FILE read, compared with what the image holds, and packed when it differs.
struct Insertion {
  // Points into the command line's requests, which run holds unchanged for as long as the
  // insertions are in use.
  const Request* request = nullptr;
  const zv::rom::SurveyedFile* file = nullptr;
  Bytes data;                  // the expanded data
  // Set for a packed FILE only, once read_packed has checked it; for expanded data it stays empty
  // and the packing starts from `data` alone.
  std::optional<Bytes> given;  // the packed file as given
  // When this is true, fitting and header_size were not filled in, so the functions of the report
  // ask for it first.
  bool unchanged = false;      // the image holds it already: its bytes are kept
  zv::rom::Fitting fitting;
  // As place_packed_file returns it. It can differ from the length of the packed bytes where the
  // old packed_size had to be kept.
  std::uint32_t header_size = 0;  // packed_size in the new header
};

const zv::rom::SurveyedFile& locate(const Request& request, const Image& image, const zv::rom::Profile& profile,
                                    const zv::rom::Survey& survey) {
  // An --at request skips this, having no suffix. For a named file it catches the wrong game
  // early, before its offset could happen to match a packed file in this image.
  if (request.by_name && request.suffix != profile.suffix) {
    usage_error(kInsertCommand, request.file + " is named for the other game: " + image.name + " is " +
                                    std::string(profile.name) + ", whose files end in \"" +
                                    std::string(profile.suffix) + "\"");
  }
  // by_name chooses the rule. A name from an earlier extraction may give an offset that is no
  // longer the file's search start, and notes_of then says so; an --at offset must be a search
  // start or a header offset of this image.
  const zv::rom::SurveyedFile* file = zv::rom::locate_file(survey, profile, request.offset, request.by_name);
  if (file == nullptr) {
    usage_error(kInsertCommand, request.by_name
                                    ? request.file + ": no packed file of " + image.name +
                                          " has its search start at " + hex(request.offset) +
                                          ", nor its header after the file before it (see zvrom list " +
                                          image.name + ")"
                                    : "no packed file of " + image.name + " has its search start or header at " +
                                          hex(request.offset) + " (see zvrom list " + image.name + ")");
  }
  // Refused before any FILE is read: without a whole old file there is no room to measure the new
  // one against.
  if (file->entry.runs_past_end) {
    fail(zv::kExitDamagedInput, image.name + ": the packed file at " + hex(file->entry.header_offset) +
                                    " runs past the image's end; nothing can be put in its place");
  }
  return *file;
}

// The packed file as given, checked whole, and its expanded data.
void read_packed(Insertion& insertion) {
  const std::string& name = insertion.request->file;
  // The limit is the largest length a 32-bit packed_size can state.
  Bytes packed = read_whole_file(name, 0xFFFFFFFFu, "a packed file");
  // Comes before the header is read, which needs its 12 bytes to be there.
  if (packed.size() < zv::kHeaderSize) {
    fail(zv::kExitDamagedInput, name + " is not a packed file: it is shorter than the 12-byte header");
  }
  const zv::PackedHeader header = zv::PackedHeader::read(packed.data());
  // The lengths must be equal, not merely sufficient: a header that says 0x1000 in a file of
  // 0x1010 bytes is refused, as trailing bytes would otherwise go into the image.
  if (header.packed_size != packed.size()) {
    fail(zv::kExitDamagedInput, name + " is not a whole packed file: its packed_size says " +
                                    hex(header.packed_size) + " bytes, the file holds " + hex(packed.size()));
  }
  if (packed.size() % 4 != 0) {
    fail(zv::kExitDamagedInput, name + " is not a whole packed file: its length " + hex(packed.size()) +
                                    " is not a multiple of 4, as every packed file's is");
  }
  // Judged from the header, before Expand fills insertion.data by it.
  if (zv::overstates_expansion(header)) {
    fail(zv::kExitDamagedInput, name + " is damaged: " + zv::overstated_reason(header, true));
  }
  bool truncated = false;
  {
    // The source reads from `packed`, so the block ends it before `packed` is moved into the
    // insertion.
    zv::MemorySource in(packed);
    zv::VectorSink out(insertion.data);
    truncated = zv::Expand(in, out).truncated;
  }
  if (truncated) fail(zv::kExitDamagedInput, name + " is damaged: it ends before the end its header gives");
  // Comes last, so that `given` holds a file only when every check above has passed.
  insertion.given = std::move(packed);
}

// The words stand in both reports and in the message for a file that is too large. Unchanged comes
// first because such a file has no fitting to name.
std::string_view packing_name(const Insertion& insertion) {
  if (insertion.unchanged) return "unchanged";
  switch (insertion.fitting.packing) {
    case zv::rom::Packing::kGiven: return "as given";
    case zv::rom::Packing::kExact: return "exact";
    case zv::rom::Packing::kSmallest: return "smallest";
  }
  return "";
}

// Counts the packed bytes, not what the header says. A file packed to 0x1F0 bytes whose
// packed_size is kept at 0x200 is listed with 1F0, and its note gives the 0x200.
std::uint64_t new_size(const Insertion& insertion) {
  return insertion.unchanged ? insertion.file->entry.header.packed_size : insertion.fitting.packed.size();
}

// Call it only for a fitting that does not fit: the subtraction is unsigned and needs size to be
// above room. A size of 0x210 in a room of 0x200 is reported as 0x10 bytes too many.
std::string too_large_message(const Insertion& insertion) {
  const std::uint64_t size = insertion.fitting.packed.size();
  const std::uint64_t room = insertion.file->room;
  return insertion.request->file + " does not fit at " + hex(insertion.file->entry.header_offset) +
         ": packed it takes " + hex(size) + " bytes (" + std::string(packing_name(insertion)) +
         ", the smallest packing tried too), its room is " + hex(room) + " bytes, " + hex(size - room) +
         " bytes too many; nothing was written";
}

// The failed check in words, naming the file inserted where the walk went astray.
std::string mismatch_message(const zv::rom::VerifyFailure& failure, const std::vector<Insertion>& insertions,
                             std::span<const std::uint8_t> changed, const zv::rom::Profile& profile) {
  const auto inserted_name = [&insertions](std::uint64_t header) -> std::optional<std::string> {
    for (const Insertion& insertion : insertions) {
      // Unchanged files are skipped, so a mismatch is laid only to a file whose bytes were really
      // put in.
      if (!insertion.unchanged && insertion.file->entry.header_offset == header) return insertion.request->file;
    }
    return std::nullopt;
  };
  return zv::rom::mismatch_reason(failure, changed, profile, inserted_name, "zvrom pack --smallest");
}

// A file whose search start differs between the image given and the new one,
// so that zvextract names it anew.
struct Rename {
  std::uint64_t header_offset;
  std::string old_name;
  std::string new_name;
};

// Names are made from the search start, so a file can get a new name although its header did not
// move, when the file before it was replaced by one of another length. Both names are built in the
// packed form, even if the user works with the expanded files.
std::vector<Rename> renames(const zv::rom::Survey& before, const zv::rom::Survey& after,
                            const zv::rom::Profile& profile) {
  std::vector<Rename> out;
  for (const zv::rom::MovedSearchStart& moved : zv::rom::moved_search_starts(before, after)) {
    out.push_back({moved.header_offset, zv::raw_copy_name(moved.old_start, profile.suffix),
                   zv::raw_copy_name(moved.new_start, profile.suffix)});
  }
  return out;
}

// What the insert found and did, for the report.
struct Outcome {
  std::string image;
  std::optional<std::string> output;
  // Set from --dry-run before the write takes place. That holds because the report is printed
  // after write_image has returned, and a failed write ends the command first.
  bool written = false;
  // This and passed_over borrow from run's own variables, so an Outcome must not outlive them.
  const std::vector<Insertion>* insertions = nullptr;
  const std::vector<std::string>* passed_over = nullptr;
  // Taken after the files were placed but before the words were stored, so its stored values may
  // be the old ones; the reports use the computed ones.
  ChecksumReport sums;
  bool fixed = false;  // the checksums were wrong and are now the computed ones
  std::vector<Rename> renamed;
};

std::string notes_of(const Insertion& insertion) {
  const zv::rom::SurveyedFile& file = *insertion.file;
  std::vector<std::string> notes;
  // Asked for named files only, since an --at offset may rightly be a header offset and would then
  // differ from the search start.
  if (insertion.request->by_name && insertion.request->offset != file.entry.search_start) {
    notes.push_back("named for " + hex(insertion.request->offset) + ", its search start is " +
                    hex(file.entry.search_start));
  }
  // The old packed_size was kept although the new file is shorter, because what follows in the
  // walk depends on it. The note gives the reason: a skip stretch begins where the file ends, or
  // the walk stops after it.
  if (!insertion.unchanged && insertion.header_size != insertion.fitting.packed.size()) {
    notes.push_back((file.ends_at_skip ? "ends at the skip stretch at " + hex(file.end())
                                       : "the walk ends after it") +
                    ": packed_size kept at " + hex(insertion.header_size));
  }
  std::string text;
  for (const std::string& note : notes) text += (text.empty() ? "" : "; ") + note;
  return text;
}

std::string checksums_text(const Outcome& outcome) {
  const ChecksumReport& sums = outcome.sums;
  // Must return before the lines below, which dereference computed words that an unknown chip does
  // not have.
  if (sums.chip == zv::BootChip::kUnknown) {
    return "Checksums: the boot chip is unknown (boot code CRC-32 " + hex(sums.boot_crc) +
           "); left as they were (--chip names the chip)\n";
  }
  return "Checksums: boot chip " + boot_chip_line(sums) + ", CRC1 " + hex(*sums.crc1.computed) + ", CRC2 " +
         hex(*sums.crc2.computed) +
         (outcome.fixed ? (outcome.written ? ", fixed" : ", would be fixed") : ", already right") + "\n";
}

std::string text_report(const Outcome& outcome) {
  std::string text = outcome.image + (outcome.output ? " -> " + *outcome.output : "") +
                     (outcome.written ? "" : " (dry run: nothing was written)") + "\n\n";
  Table table({"header", "file", "old", "new", "room", "packing", "note"});
  // The rows follow the requests: the order of the command line, with a folder's files sorted by
  // name in its place.
  for (const Insertion& insertion : *outcome.insertions) {
    const zv::rom::SurveyedFile& file = *insertion.file;
    table.add({bare_hex(file.entry.header_offset), insertion.request->file, bare_hex(file.entry.header.packed_size),
               bare_hex(new_size(insertion)), bare_hex(file.room), std::string(packing_name(insertion)),
               notes_of(insertion)});
  }
  text += table.text() + "\n";
  if (!outcome.renamed.empty()) {
    text += "Renamed: the search start moved for " + std::to_string(outcome.renamed.size()) +
            (outcome.renamed.size() == 1 ? " file" : " files") +
            " (the header stays); zvextract names it anew, and the old name still finds it:\n";
    Table names({"header", "old name", "new name"});
    for (const Rename& rename : outcome.renamed) {
      names.add({bare_hex(rename.header_offset), rename.old_name, rename.new_name});
    }
    text += names.text() + "\n";
  }
  if (!outcome.passed_over->empty()) {
    text += "Passed over, named otherwise than zvextract names its files:";
    for (const std::string& name : *outcome.passed_over) text += " " + name + ";";
    // Each name was added with a semicolon after it, and the last one becomes the line's end: "
    // a.bin; b.bin;" turns into " a.bin; b.bin" and a line break. The list is not empty here, so
    // there is one to replace.
    text.back() = '\n';
    text += "\n";
  }
  text += checksums_text(outcome);
  // A fixed sentence, true because run ends the command when verify_insert finds a mismatch and so
  // does not reach the report.
  return text + "Checked: the walk meets the same headers, every inserted file expands to its data, every other "
                "packed file is unchanged\n";
}

// Null marks an absent value, which a 0 could not, being a number that can occur.
std::string json_number_or_null(const std::optional<std::uint64_t>& value) {
  return value ? std::to_string(*value) : "null";
}

// Gives the same outcome as text_report, but with numbers in decimal, as JSON has no hexadecimal
// ones: header offset 0x2E2540 appears as 3024192.
std::string json_report(const Outcome& outcome) {
  std::string text = "{\n  \"image\": " + json_string(outcome.image) + ",\n  \"output\": " +
                     (outcome.output ? json_string(*outcome.output) : "null") +
                     ",\n  \"written\": " + (outcome.written ? "true" : "false") + ",\n  \"files\": [";
  bool first = true;
  for (const Insertion& insertion : *outcome.insertions) {
    const zv::rom::SurveyedFile& file = *insertion.file;
    // The same condition as in notes_of; the two must change together or the reports will disagree
    // on what was kept.
    const bool kept = !insertion.unchanged && insertion.header_size != insertion.fitting.packed.size();
    // The separator goes before each entry except the first, which leaves no comma after the last
    // one. The lists below are built likewise.
    text += std::string(first ? "\n" : ",\n") + "    {\"header_offset\": " +
            std::to_string(file.entry.header_offset) + ", \"file\": " + json_string(insertion.request->file) +
            ", \"search_start\": " + std::to_string(file.entry.search_start) + ", \"named_search_start\": " +
            json_number_or_null(insertion.request->by_name ? std::optional(insertion.request->offset) : std::nullopt) +
            ", \"old_size\": " + std::to_string(file.entry.header.packed_size) +
            ", \"new_size\": " + std::to_string(new_size(insertion)) + ", \"room\": " + std::to_string(file.room) +
            ", \"packing\": " + json_string(packing_name(insertion)) + ", \"packed_size_kept\": " +
            json_number_or_null(kept ? std::optional<std::uint64_t>(insertion.header_size) : std::nullopt) + "}";
    first = false;
  }
  text += "\n  ],\n  \"passed_over\": [";
  first = true;
  for (const std::string& name : *outcome.passed_over) {
    text += std::string(first ? "" : ", ") + json_string(name);
    first = false;
  }
  text += "],\n  \"renamed\": [";
  first = true;
  for (const Rename& rename : outcome.renamed) {
    text += std::string(first ? "\n" : ",\n") + "    {\"header_offset\": " + std::to_string(rename.header_offset) +
            ", \"old_name\": " + json_string(rename.old_name) + ", \"new_name\": " + json_string(rename.new_name) +
            "}";
    first = false;
  }
  const ChecksumReport& sums = outcome.sums;
  // An unknown chip gives null for the chip and the state "left". The state is "fixed" in a dry
  // run too, where only "written" tells that no file holds the words.
  const bool known = sums.chip != zv::BootChip::kUnknown;
  // An empty list closes directly as "[]"; one with entries closes on a line of its own.
  text += std::string(outcome.renamed.empty() ? "]" : "\n  ]") + ",\n  \"checksums\": {\"boot_chip\": " +
          (known ? json_string(chip_id(sums)) : "null") + ", \"chip_given\": " +
          (sums.chip_given ? "true" : "false") + ", \"crc1\": " +
          json_number_or_null(sums.crc1.computed) + ", \"crc2\": " + json_number_or_null(sums.crc2.computed) +
          ", \"state\": " + json_string(!known ? "left" : outcome.fixed ? "fixed" : "right") + "}\n}\n";
  return text;
}

int run(const zv::ParsedArgs& args) {
  const CommandLine line = read_command_line(args);
  const bool dry_run = args.has("--dry-run");
  const std::optional<std::string> output = args.value("--output");
  // From here on, output holds a value whenever this is not a dry run, and the write at the end
  // relies on that.
  if (!output && !dry_run) usage_error(kInsertCommand, "it needs -o OUT");
  const unsigned threads = jobs_option(kInsertCommand, args);
  const std::optional<zv::rom::ByteOrder> to = order_option(kInsertCommand, args.value("--to"));
  const std::optional<zv::BootChip> chip = chip_option(kInsertCommand, args);
  const Format format = format_option(kInsertCommand, args);

  Image image = load_image(line.image);
  const zv::rom::ByteOrder order = to.value_or(image.order);
  // The order read counts as well as the one to write: an n64 image of 0x101002 bytes is refused
  // even with --to z64, since its last 2 bytes could not have been turned to native order.
  for (const zv::rom::ByteOrder each : {image.order, order}) require_length_for_order(line.image, image.bytes.size(), each);
  const zv::rom::Profile& profile = game_profile(image);
  // This report on the image as given serves only to hold --chip against its boot code; the one
  // for the outcome is made again after the files are placed.
  refuse_other_chip(kInsertCommand, image.name, check_checksums(image.bytes, chip), chip);
  zv::rom::MemoryImage source(image.bytes);
  const zv::rom::Survey survey = zv::rom::survey_region(source, profile);

  // Made at full size at once, because by_header keeps pointers to its elements and growth could
  // move them.
  std::vector<Insertion> insertions(line.requests.size());
  std::vector<std::string> inputs{line.image};
  std::map<std::uint64_t, const Insertion*> by_header;
  for (std::size_t i = 0; i < line.requests.size(); ++i) {
    Insertion& insertion = insertions[i];
    insertion.request = &line.requests[i];
    insertion.file = &locate(line.requests[i], image, profile, survey);
    // Keyed by the header found, not by the offset asked for: a name and an --at, or a search
    // start and a header offset, can lead to the same packed file. emplace keeps the first entry,
    // so the message names the earlier FILE first.
    const auto [taken, fresh] = by_header.emplace(insertion.file->entry.header_offset, &insertion);
    if (!fresh) {
      usage_error(kInsertCommand, taken->second->request->file + " and " + insertion.request->file +
                                      " both go to the packed file at " + hex(insertion.file->entry.header_offset));
    }
    inputs.push_back(insertion.request->file);
  }
  // Waits for the loop above to collect every input, yet comes before any FILE is read or packed.
  if (output) refuse_input_as_output(*output, inputs);
  // Read one after another, so that of several bad files the first in the order of the requests is
  // the one reported.
  for (Insertion& insertion : insertions) {
    if (insertion.request->kind == Kind::kPacked) {
      read_packed(insertion);
    } else {
      insertion.data = read_whole_file(insertion.request->file, 0xFFFFFFFFu, "a file to pack");
    }
  }

  // The comparisons and packings do not depend on each other.
  const unsigned per_file = threads_per_file(insertions.size(), threads);
  const zv::rom::Packer exact = exact_packer(per_file);
  const zv::rom::Packer smallest = smallest_packer(per_file);
  // Each task writes to its own insertion and only reads the image and the packers, so no lock is
  // needed.
  run_parallel(insertions.size(), threads, [&](std::size_t i) {
    Insertion& insertion = insertions[i];
    // Asked before any packing. Expanded data that was not edited thus keeps its stored bytes,
    // even where the encoder would pack them otherwise.
    insertion.unchanged = zv::rom::holds_already(image.bytes, *insertion.file, insertion.data,
                                                 insertion.given ? &*insertion.given : nullptr);
    if (insertion.unchanged) return;
    // Takes both packers because the smallest packing is the fallback for a file that does not fit
    // otherwise. A failure to fit is recorded, not thrown, and is judged after all tasks are done.
    insertion.fitting = zv::rom::fit_into_room(insertion.data, insertion.given ? &*insertion.given : nullptr,
                                               insertion.file->room, exact, smallest);
  });
  int status = 0;
  for (const Insertion& insertion : insertions) {
    if (!insertion.unchanged && !insertion.fitting.fits) {
      // report does not end the command, so a single run names every file that is too large, not
      // just the first.
      status = report({zv::kExitFoundWrong, too_large_message(insertion)});
    }
  }
  if (status != 0) return status;

  Bytes changed = image.bytes;
  std::vector<zv::rom::InsertedFile> inserted;
  for (Insertion& insertion : insertions) {
    // An unchanged file is neither placed nor listed as inserted: its bytes in the copy are
    // already the image's own.
    if (insertion.unchanged) continue;
    insertion.header_size = zv::rom::place_packed_file(changed, *insertion.file, insertion.fitting.packed);
    inserted.push_back({insertion.file->entry.header_offset, insertion.data});
  }
  Outcome outcome{image.name, output, !dry_run, &insertions, &line.passed_over, check_checksums(changed, chip),
                  false, {}};
  // Needs a known chip, so the store below finds both computed words. It is worked out before that
  // store and not asked again, since sums keeps describing the image as it was before.
  outcome.fixed = outcome.sums.chip != zv::BootChip::kUnknown && !outcome.sums.all_good();
  // The words lie at 0x10 and 0x14, outside the bytes from which the chip and the checksums are
  // counted, so storing them leaves the computed values true.
  if (outcome.fixed) zv::store_checksums(changed, {*outcome.sums.crc1.computed, *outcome.sums.crc2.computed});
  // Comes after the checksums are stored, so that what is verified is what will be written. A dry
  // run is verified as well and fails in the same way.
  if (const auto mismatch = zv::rom::verify_insert(image.bytes, changed, profile, survey, inserted)) {
    fail(zv::kExitFoundWrong, (output ? *output + " was not written: " : "dry run: ") +
                                  mismatch_message(*mismatch, insertions, changed, profile));
  }
  zv::rom::MemoryImage result(changed);
  // The changed image is surveyed anew to find the search starts that moved. This has to come
  // before the write, which moves `changed` away while `result` still reads from it.
  outcome.renamed = renames(survey, zv::rom::survey_region(result, profile), profile);
  if (!dry_run) write_image(*output, std::move(changed), order, inputs);
  // Printed after the write, so a report that says "written" means that the output is in place.
  print(format == Format::kJson ? json_report(outcome) : text_report(outcome));
  return 0;
}

}  // namespace

const Command kInsertCommand{
    "insert",
    "put packed or expanded files back into an image, each within its room",
    "usage: zvrom insert IMAGE FILE... -o OUT [--to z64|v64|n64] [-j N] [--json]\n"
    "       zvrom insert IMAGE --at HEX (--packed | --expanded) FILE ... -o OUT\n"
    "       zvrom insert IMAGE FILE... --dry-run\n"
    "\n"
    "Each FILE is named as zvextract names its files: \"2e2540 ZV.bin\" is a packed\n"
    "file, \"2e2540 ZV expanded.bin\" an expanded one (zvpack's \"2e2540 ZV expanded\n"
    "compress.bin\" a packed one), ZVV2 likewise, in any folder; or it follows\n"
    "--at HEX, a search start or a header offset of zvrom list, with --packed or\n"
    "--expanded before or after it. A FILE that is a folder stands for every\n"
    "file in it so named (the others are passed over, and the report says so).\n"
    "A name goes to the first packed file whose header lies at or after its\n"
    "offset and after the header of the file before, so the names of one\n"
    "extraction hold in every image inserted from it.\n"
    "\n"
    "A FILE that the image holds already (a packed file equal to the stored one,\n"
    "or expanded data equal to its expansion) is kept byte for byte: unchanged.\n"
    "Any other expanded file is packed with zvpack's encoder. The new packed file\n"
    "goes to the old one's header offset; it may take the old file's bytes and\n"
    "the zero bytes after them up to the next non-zero word (its room), and the\n"
    "rest of the old file is zeroed. When it does not fit, the smallest packing is\n"
    "tried; when that does not fit either, nothing is written (status 1). A file\n"
    "that ends where a skip stretch begins, or after which the walk ends, keeps\n"
    "its packed_size (or takes a larger one). The checksums are fixed when the boot\n"
    "chip is known, and the new image is checked before it is renamed into place.\n"
    "The report lists every file whose search start, and so its name, moved.\n"
    "\n"
    "  -o, --output OUT  the new image (never the input)\n"
    "  --at HEX          where the next FILE goes\n"
    "  --packed          the FILE of the --at is a packed file\n"
    "  --expanded        the FILE of the --at is expanded data\n"
    "  --to ORDER        the new image's byte order (default: the order read)\n"
    "  -j, --jobs N      threads (default: the number of processors)\n"
    "  --chip CHIP       6101, 6102, 6103, 6105 or 6106: the checksums' chip when\n"
    "                    the boot code is not one of the five known\n"
    "  --dry-run         check and report everything, write nothing (-o optional)\n"
    "  --json            the report as one JSON object\n",
    kOptions,
    run,
};

}  // namespace zvrom
