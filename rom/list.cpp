// zvrom list IMAGE: one row per packed file of the region, in walk order, then
// the stretches passed over and how the walk ended.
#include <algorithm>
#include <string>
#include <vector>

#include "expand.hpp"
#include "text_kind.hpp"
#include "threads.hpp"

#include "command.hpp"
#include "image_file.hpp"
#include "names.hpp"
#include "report.hpp"
#include "rom_facts.hpp"
#include "survey.hpp"

namespace zvrom {

namespace {

constexpr zv::OptionDef kOptions[] = {{"--csv", "", false}, {"--json", "", false}};

// A packed file's two output names, kept together because the second is derived from the first.
struct Names {
  std::string raw;
  std::string expanded;
};

// The raw name is built from the search start, not the header offset, plus the profile's suffix.
// The expanded name is computed from the raw one, so it has to be made before raw is moved into
// the result.
Names names_of(const zv::rom::SurveyedFile& file, const zv::rom::Profile& profile) {
  std::string raw = zv::raw_copy_name(file.entry.search_start, profile.suffix);
  std::string expanded = zv::expanded_name(raw);
  return {std::move(raw), std::move(expanded)};
}

// Whether each file holds text, told from its expanded bytes: the image read
// as far as its files reach, and the files decoded on all processors.
std::vector<std::string_view> kinds_of(ImageReader& image, const zv::rom::Survey& survey) {
  // The furthest end among the files, not simply the last file's end; with no files it stays 0 and
  // nothing needs reading.
  std::uint64_t reach = 0;
  for (const zv::rom::SurveyedFile& file : survey.files) reach = std::max(reach, file.end());
  // A file may run past the image's end, so the reach is cut to what exists: an end of 0x1200 in
  // an image of 0x1000 bytes reads 0x1000.
  reach = std::min(reach, image.size());
  // Read once, before the threads start, so the workers share a constant buffer and leave the
  // ImageReader alone. Reading from offset 0 keeps the entries' image offsets valid as indexes
  // into it.
  const Bytes bytes = image.read(0, static_cast<std::size_t>(reach));  // every file as the image holds it

  // One slot per file is made up front: each task writes its own element, so no lock is needed and
  // the kinds keep the order of survey.files whichever task ends first. The reports rely on that
  // when they pair kinds[i] with files[i].
  std::vector<std::string_view> kinds(survey.files.size());
  zv::run_parallel(kinds.size(), [&](std::size_t i) {
    const zv::rom::PackedEntry& entry = survey.files[i].entry;
    // Source, stored file and sink are local to the task, so no decoding state passes between
    // threads.
    zv::rom::MemoryImage source(bytes);
    zv::rom::StoredFile stored(source, entry);
    zv::TextKindSink sink(entry.header.expanded_size);
    zv::Expand(stored, sink);
    // The kind is asked for after Expand has fed the sink. The view outlives both the sink and
    // bytes, so the name must not be stored in either.
    kinds[i] = zv::text_kind_name(sink.finish());
  });
  return kinds;
}

// One note per row: when both flags are set, running past the end wins. The CSV and JSON reports
// give the two flags separately.
std::string note_of(const zv::rom::SurveyedFile& file) {
  if (file.entry.runs_past_end) return "runs past the image's end";
  if (file.ends_at_skip) return "ends at a skip stretch";
  return "";
}

// The report for people: sizes and offsets in hexadecimal, and an empty note where a file has
// nothing special.
std::string text_report(const std::string& name, const zv::rom::Profile& profile, const zv::rom::Survey& survey,
                        const std::vector<std::string_view>& kinds) {
  std::string text = name + ": " + std::string(profile.name) + ", region " + hex(profile.region_start) +
                     " up to " + hex(profile.region_end) + ", " + std::to_string(survey.files.size()) +
                     " packed files\n\n";
  Table table({"search", "header", "packed", "tail", "expanded", "room", "kind", "raw copy", "expanded file", "note"});
  for (std::size_t i = 0; i < survey.files.size(); ++i) {
    const zv::rom::SurveyedFile& file = survey.files[i];
    const Names names = names_of(file, profile);
    table.add({bare_hex(file.entry.search_start), bare_hex(file.entry.header_offset),
               bare_hex(file.entry.header.packed_size), bare_hex(file.entry.header.tail_size),
               bare_hex(file.entry.header.expanded_size), bare_hex(file.room), std::string(kinds[i]), names.raw,
               names.expanded, note_of(file)});
  }
  text += table.text() + "\n";
  // resume is the first offset after the stretch, so the length is a plain difference: after
  // 0x1000 and resume 0x1800 give 0x800 bytes.
  for (const zv::rom::SkipEntry& stretch : survey.stretches) {
    text += "skip stretch: " + hex(stretch.after) + " up to " + hex(stretch.resume) + " (" +
            hex(stretch.resume - stretch.after) + " bytes) passed over\n";
  }
  return text + "end: " + walk_end_text(survey) + "\n";
}

// Holds file rows alone, so that every line has the same columns; the skip stretches and the
// walk's end are left to the other two formats. A survey without files gives just the header row.
std::string csv_report(const zv::rom::Profile& profile, const zv::rom::Survey& survey,
                       const std::vector<std::string_view>& kinds) {
  // These titles must stay in the same order as the values in the loop below, since nothing else
  // ties a column to its name.
  std::string text = csv_line({"search_start", "header_offset", "packed_size", "tail_size", "expanded_size", "room",
                               "ends_at_skip", "runs_past_end", "raw_name", "expanded_name", "kind"});
  for (std::size_t i = 0; i < survey.files.size(); ++i) {
    const zv::rom::SurveyedFile& file = survey.files[i];
    const Names names = names_of(file, profile);
    text += csv_line({std::to_string(file.entry.search_start), std::to_string(file.entry.header_offset),
                      std::to_string(file.entry.header.packed_size), std::to_string(file.entry.header.tail_size),
                      std::to_string(file.entry.header.expanded_size), std::to_string(file.room),
                      file.ends_at_skip ? "true" : "false", file.entry.runs_past_end ? "true" : "false", names.raw,
                      names.expanded, std::string(kinds[i])});
  }
  return text;
}

// The JSON is put together by hand, so text goes through json_string for quoting, while numbers
// and booleans are written bare.
std::string json_report(const std::string& name, const zv::rom::Profile& profile, const zv::rom::Survey& survey,
                        const std::vector<std::string_view>& kinds) {
  std::string text = "{\n  \"image\": " + json_string(name) + ",\n  \"game\": " + json_string(profile.name) +
                     ",\n  \"region\": {\"start\": " + std::to_string(profile.region_start) +
                     ", \"end\": " + std::to_string(profile.region_end) + "},\n  \"files\": [";
  // Written before each element, then changed to a comma form, so the first file gets no comma
  // before it and the last none after it.
  const char* separator = "\n";
  for (std::size_t i = 0; i < survey.files.size(); ++i) {
    const zv::rom::SurveyedFile& file = survey.files[i];
    const Names names = names_of(file, profile);
    text += separator;
    separator = ",\n";
    text += "    {\"search_start\": " + std::to_string(file.entry.search_start) +
            ", \"header_offset\": " + std::to_string(file.entry.header_offset) +
            ", \"packed_size\": " + std::to_string(file.entry.header.packed_size) +
            ", \"tail_size\": " + std::to_string(file.entry.header.tail_size) +
            ", \"expanded_size\": " + std::to_string(file.entry.header.expanded_size) +
            ", \"room\": " + std::to_string(file.room) +
            ", \"ends_at_skip\": " + (file.ends_at_skip ? "true" : "false") +
            ", \"runs_past_end\": " + (file.entry.runs_past_end ? "true" : "false") +
            ", \"raw_name\": " + json_string(names.raw) + ", \"expanded_name\": " + json_string(names.expanded) +
            ", \"kind\": " + json_string(std::string(kinds[i])) + "}";
  }
  // With no files the bracket closes at once, giving "files": []; otherwise it goes on a line of
  // its own below the last element.
  text += survey.files.empty() ? "],\n" : "\n  ],\n";
  text += "  \"skip_stretches\": [";
  // Reset for the second array, which stays on one line; otherwise its first element would start
  // with the comma left over from the files.
  separator = "";
  for (const zv::rom::SkipEntry& stretch : survey.stretches) {
    text += separator;
    separator = ", ";
    text += "{\"after\": " + std::to_string(stretch.after) + ", \"resume\": " + std::to_string(stretch.resume) + "}";
  }
  text += "],\n  \"end\": {\"reason\": " + json_string(walk_end_id(survey.end)) +
          ", \"search_start\": " + std::to_string(survey.end_search) + "}\n}\n";
  return text;
}

// The arguments are checked before the image is opened, so a wrong command line is reported
// without touching the file. The report is built whole before print gets it, so a failure during
// the survey or the decoding leaves no partial listing on standard output.
int run(const zv::ParsedArgs& args) {
  const std::string name = expect_files(kListCommand, args, 1, "the IMAGE")[0];
  const Format format = format_option(kListCommand, args);
  ImageReader image(name);
  // The profile depends on both the game and the one byte at kGameByteOffset, and it sets the
  // region and the name suffix used from here on.
  const zv::rom::Profile& profile = game_profile(name, image.game(), image.read(zv::rom::kGameByteOffset, 1).at(0));
  const zv::rom::Survey survey = zv::rom::survey_region(image, profile);
  // All three formats show the kind, so the files are decoded whichever one was asked for.
  const std::vector<std::string_view> kinds = kinds_of(image, survey);
  switch (format) {
    case Format::kText: print(text_report(name, profile, survey, kinds)); break;
    case Format::kCsv: print(csv_report(profile, survey, kinds)); break;
    case Format::kJson: print(json_report(name, profile, survey, kinds)); break;
  }
  return 0;
}

}  // namespace

// run() uses this object above its definition, to name the command in its argument checks. The
// options have no --output, so main.cpp adds no --force to this command.
const Command kListCommand{
    "list",
    "the packed files of the region, in the order of zvextract's walk",
    "usage: zvrom list IMAGE [--csv | --json]\n"
    "\n"
    "One row per packed file of the game's region, in the order zvextract meets\n"
    "them: the search start (which zvextract's names carry), the header offset,\n"
    "packed_size, tail_size, expanded_size, the room a new packed file may take\n"
    "there, the kind (text or data, told from the expanded bytes), and the names\n"
    "zvextract gives the raw copy and the expanded file.\n"
    "Then the skip stretches the walk passed over and how it ended.\n"
    "\n"
    "  --csv    the rows with a header row, numbers in decimal\n"
    "  --json   one object: the files, the skip stretches, the end; numbers as numbers\n",
    kOptions,
    run,
};

}  // namespace zvrom
