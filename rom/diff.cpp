// zvrom diff A B: which packed files differ between two images of one game,
// and which bytes outside the packed files.
#include <string>

#include "command.hpp"
#include "image_diff.hpp"
#include "image_file.hpp"
#include "names.hpp"
#include "report.hpp"
#include "rom_facts.hpp"

namespace zvrom {

namespace {

constexpr zv::OptionDef kOptions[] = {{"--csv", "", false}, {"--json", "", false}};

// A file that one image's walk did not find has no entry on that side, which the table shows as a
// dash.
std::string size_or_none(const std::optional<zv::rom::PackedEntry>& entry) {
  return entry ? bare_hex(entry->header.packed_size) : "-";
}

// The name is built from the entry's own search start, not from the shared header offset, so the
// same file can carry different names in A and B.
std::string name_or_none(const std::optional<zv::rom::PackedEntry>& entry, const zv::rom::Profile& profile) {
  return entry ? zv::raw_copy_name(entry->search_start, profile.suffix) : "-";
}

// Relies on a difference having at least one side: an empty a means the file is in B, and two
// present sides can only have been listed for their bytes.
std::string what_differs(const zv::rom::FileDifference& file) {
  if (!file.a) return "only in B";
  if (!file.b) return "only in A";
  return "bytes differ";
}

// Each of the two sections is a count followed either by a colon and a table or, at zero, by a
// bare line end.
std::string text_report(const Image& a, const Image& b, const zv::rom::Profile& profile,
                        const zv::rom::ImageDifference& diff) {
  // Past this return something differs, yet one of the two lists may still be empty.
  if (diff.same()) return a.name + " and " + b.name + ": the same bytes (" + std::string(profile.name) + ")\n";
  std::string text = a.name + " (A) and " + b.name + " (B), " + std::string(profile.name) + "\n\n";
  text += diff.files.size() == 1 ? std::string("1 packed file differs")
                                 : std::to_string(diff.files.size()) + " packed files differ";
  if (!diff.files.empty()) {
    Table table({"header", "size A", "size B", "name in A", "name in B", "difference"});
    for (const zv::rom::FileDifference& file : diff.files) {
      table.add({bare_hex(file.header_offset), size_or_none(file.a), size_or_none(file.b),
                 name_or_none(file.a, profile), name_or_none(file.b, profile), what_differs(file)});
    }
    text += ":\n";
    text += table.text();
  } else {
    text += "\n";
  }
  text += "\n";
  text += diff.outside.size() == 1 ? std::string("1 range outside the packed files differs")
                                   : std::to_string(diff.outside.size()) + " ranges outside the packed files differ";
  if (!diff.outside.empty()) {
    Table table({"start", "end", "bytes"});
    for (const zv::rom::ByteRange& range : diff.outside) {
      // The end column is exclusive: start 0x100 with length 0x10 is shown as 100, 110, 10.
      table.add({bare_hex(range.start), bare_hex(range.start + range.length), bare_hex(range.length)});
    }
    text += ":\n";
    text += table.text();
  } else {
    text += "\n";
  }
  return text;
}

// The flag picks the column: true gives the search start, false the packed size. A missing entry
// gives an empty cell, which can't be mistaken for the number 0.
std::string number_or_empty(const std::optional<zv::rom::PackedEntry>& entry, bool search_start) {
  if (!entry) return "";
  return std::to_string(search_start ? entry->search_start : entry->header.packed_size);
}

// Files and ranges share one header, so every row must fill the same six columns in this order. A
// range is equally long in both images, so its length is written twice, and its search starts stay
// empty.
std::string csv_report(const zv::rom::ImageDifference& diff) {
  std::string text = csv_line({"kind", "offset", "length_a", "length_b", "search_start_a", "search_start_b"});
  for (const zv::rom::FileDifference& file : diff.files) {
    text += csv_line({"file", std::to_string(file.header_offset), number_or_empty(file.a, false),
                      number_or_empty(file.b, false), number_or_empty(file.a, true), number_or_empty(file.b, true)});
  }
  for (const zv::rom::ByteRange& range : diff.outside) {
    text += csv_line({"range", std::to_string(range.start), std::to_string(range.length),
                      std::to_string(range.length), "", ""});
  }
  return text;
}

// A side without the file becomes null, so both keys are present in each file object.
std::string json_entry(const std::optional<zv::rom::PackedEntry>& entry) {
  if (!entry) return "null";
  return "{\"search_start\": " + std::to_string(entry->search_start) +
         ", \"packed_size\": " + std::to_string(entry->header.packed_size) + "}";
}

std::string json_report(const Image& a, const Image& b, const zv::rom::ImageDifference& diff) {
  std::string text = "{\n  \"a\": " + json_string(a.name) + ",\n  \"b\": " + json_string(b.name) +
                     ",\n  \"same\": " + (diff.same() ? "true" : "false") + ",\n  \"files\": [";
  // The separator goes before an element: a line end for the first, a comma and a line end for the
  // later ones. No comma is left after the last element, which JSON would not allow.
  const char* separator = "\n";
  for (const zv::rom::FileDifference& file : diff.files) {
    text += separator;
    separator = ",\n";
    text += "    {\"header_offset\": " + std::to_string(file.header_offset) + ", \"a\": " + json_entry(file.a) +
            ", \"b\": " + json_entry(file.b) + "}";
  }
  // An empty list closes at once as []; otherwise the bracket goes on a line of its own.
  text += diff.files.empty() ? "],\n  \"outside\": [" : "\n  ],\n  \"outside\": [";
  // Without this reset, the first range would begin with a comma whenever a file had been listed.
  separator = "\n";
  for (const zv::rom::ByteRange& range : diff.outside) {
    text += separator;
    separator = ",\n";
    text += "    {\"start\": " + std::to_string(range.start) + ", \"length\": " + std::to_string(range.length) + "}";
  }
  return text + (diff.outside.empty() ? "]\n}\n" : "\n  ]\n}\n");
}

int run(const zv::ParsedArgs& args) {
  const std::vector<std::string> names = expect_files(kDiffCommand, args, 2, "two images, A and B");
  const Format format = format_option(kDiffCommand, args);
  // Both images are in native order from here on, so a v64 and a z64 copy of the same image
  // compare as the same.
  const Image a = load_image(names[0]);
  const Image b = load_image(names[1]);
  // Fails unless A is a known game. The comparison that follows then covers B as well: an unknown
  // game in B is an empty optional, which differs from A's, so one profile serves both images.
  const zv::rom::Profile& profile = game_profile(a);
  if (a.game != b.game) {
    fail(zv::kExitDamagedInput, names[1] + " is not an image of " + std::string(profile.name) + " as " + names[0] +
                                    " is; diff compares two images of one game");
  }
  const zv::rom::ImageDifference diff = zv::rom::diff_images(a.bytes, b.bytes, profile);
  switch (format) {
    case Format::kText: print(text_report(a, b, profile, diff)); break;
    case Format::kCsv: print(csv_report(diff)); break;
    case Format::kJson: print(json_report(a, b, diff)); break;
  }
  return diff.same() ? 0 : zv::kExitFoundWrong;
}

}  // namespace

const Command kDiffCommand{
    "diff",
    "which packed files and which other bytes differ between two images",
    "usage: zvrom diff A B [--csv | --json]\n"
    "\n"
    "Compares two images of one game (in any byte orders): the packed files of the\n"
    "region, matched by header offset (a file found in one walk only, or whose\n"
    "bytes differ), and the ranges of differing bytes outside every packed file\n"
    "of both walks. Status 0 when the images are the same, 1 when they differ.\n"
    "\n"
    "  --csv    one row per differing file (kind file) and range (kind range)\n"
    "  --json   one object with the files and the ranges; numbers as numbers\n",
    kOptions,
    run,
};

}  // namespace zvrom
