// zvscript dump: a game text file (or a packed one, expanded) as a script.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "command_line.hpp"
#include "commands.hpp"
#include "dialogue.hpp"
#include "expand.hpp"
#include "files.hpp"
#include "io.hpp"
#include "names.hpp"
#include "script_table.hpp"
#include "text_script.hpp"

namespace zvscript {

// The help command prints the --force line straight after this text, so it must end with a newline
// and keep the option list last.
const char* const kDumpHelp =
    "Usage: zvscript dump FILE [-o SCRIPT] [--jump] [--packed] [--table FILE.tbl]\n"
    "       zvscript dump IMAGE -d FOLDER [--all] [--jump] [--table FILE.tbl]\n"
    "\n"
    "Writes the game text FILE as a UTF-8 script that build turns back into the\n"
    "same bytes. The script is SCRIPT, or else FILE's name cut at its first dot\n"
    "followed by \" script.txt\", beside FILE.\n"
    "\n"
    "With -d, writes into FOLDER the script of every packed file of the cartridge\n"
    "image IMAGE that holds text, named as zvextract names the file with\n"
    "\" script.txt\" in place of \" expanded.bin\" (2e2540 ZV script.txt); a file\n"
    "whose text follows a header with a jump word starts after it.\n"
    "\n"
    "  -o, --output SCRIPT  the script's name (its folder is created when missing)\n"
    "  -d, --dir FOLDER     dump the text files of IMAGE into FOLDER (created when missing)\n"
    "  --all                with -d: every packed file, text or not\n"
    "  --jump               start the text where the word in bytes 8 to 11 says;\n"
    "                       the bytes before it go into [header] lines\n"
    "  --packed             FILE is a packed file: expand it first\n"
    "  --table FILE.tbl     characters of a table file (HEX=TEXT lines) before the built-in ones\n";

namespace {

// The flag at the end of each row is true for an option that takes a value. --force has no row,
// because main takes it out of the arguments before they get here.
constexpr zv::OptionDef kOptions[] = {
    {"--output", "-o", true},
    {"--dir", "-d", true},
    {"--all", "", false},
    {"--jump", "", false},
    {"--packed", "", false},
    {"--table", "", true},
};

// Copies a file into the script writer, block by block, up to the first
// failed write.
void copy_into(zv::Source& in, zv::Sink& dump) {
  // Consuming the whole buffer is what lets the next buffer_more go on to new bytes. The loop ends
  // alike at the end of the file and at a read error, so dump_one asks read_failed afterwards
  // which it was.
  while (!dump.failed() && in.buffer_more()) {
    dump.write(in.buffered(), in.buffered_count());
    in.consume(in.buffered_count());
  }
}

// dump FILE [-o SCRIPT]: the script of one file; the status, with any failure
// reported.
int dump_one(const std::string& input, const std::string& script_name, bool packed, bool jump,
             const zv::ScriptTable* table_used) {
  std::FILE* in = open_input_file(input);
  if (in == nullptr) return zv::kExitUnreadable;
  // Gives back the status it reports under, so a caller can return the call itself. It leaves the
  // input open; both uses come after the fclose.
  const auto damaged = [&](const std::string& reason) {
    zv::report_failure(kProgram, input + " is damaged: " + reason + "; " + script_name + " is not written");
    return zv::kExitDamagedInput;
  };
  // The source is kept by name because its length is needed again after the expansion, for
  // packed_size_fault.
  zv::CountingFileSource source(in);
  // A header that promises more than its stream can give is refused before
  // anything is made of it.
  if (const auto header = packed ? zv::peek_header(source) : std::nullopt;
      header && zv::overstates_expansion(*header)) {
    std::fclose(in);
    return damaged(zv::overstated_reason(*header));
  }
  // The script takes its name only in finish_output. Each return before that leaves the
  // replacement incomplete, so a regular file that already had the name keeps its contents.
  zv::OutputFile out;
  if (!open_output_file(out, script_name, {input})) {
    std::fclose(in);
    return zv::kExitWriteFailed;
  }

  // The dump is itself a sink that passes its script on to the output, so Expand and copy_into can
  // both feed it directly.
  zv::ScriptDump dump(out.sink(), jump, table_used);
  std::optional<std::string> fault;
  if (packed) {
    const zv::ExpandResult result = zv::Expand(source, dump);
    if (result.truncated) {
      fault = "it ends before the end its header gives";
    } else if (!dump.failed()) {
      // The packed size is compared only when the writing went well. After a failed write no fault
      // is set here, and finish_output is left to report the failure.
      fault = zv::packed_size_fault(result.addies, source.length(), false);
    }
  } else {
    copy_into(source, dump);
  }
  // This must come before fclose, since it asks the open stream for its error. It also goes before
  // the fault: a read error can make packed data seem to end early, and the file would then be
  // called damaged instead of unreadable.
  const bool unreadable = read_failed(in, input);
  std::fclose(in);
  if (unreadable) return zv::kExitUnreadable;
  if (fault) return damaged(*fault);
  // The dump writes into the output's sink, so it has to be finished before the output is.
  dump.finish();
  if (!finish_output(out)) return zv::kExitWriteFailed;

  std::printf("%s: the script of %s, %llu bytes of text", script_name.c_str(), input.c_str(),
              static_cast<unsigned long long>(dump.text_size()));
  if (dump.header_size() > 0) {
    std::printf(" after a header of %llu bytes", static_cast<unsigned long long>(dump.header_size()));
  }
  std::printf("%s\n", packed ? ", expanded from its packed form" : "");
  return 0;
}

}  // namespace

// The whole command line is checked before the table is read or a folder is made, so a usage error
// leaves the disk as it was.
int dump_command(std::span<const std::string> args) {
  std::string error;
  const auto parsed = zv::parse_args(args, kOptions, error);
  if (!parsed) return usage_error(error, "dump");
  const std::vector<std::string> files = parsed->positional();
  const std::optional<std::string> folder = parsed->value("--dir");
  if (folder) {
    if (files.size() != 1) {
      return usage_error(files.empty() ? "dump -d needs the cartridge image" : "dump -d takes one cartridge image", "dump");
    }
    if (parsed->has("--output")) return usage_error("dump takes -o or -d, not both", "dump");
    if (parsed->has("--packed")) return usage_error("dump -d reads a cartridge image; --packed is for one packed file", "dump");
  } else if (parsed->has("--all")) {
    return usage_error("--all goes with -d FOLDER", "dump");
  }
  // With -d the count is already known to be one, so this can refuse only the form that dumps a
  // single file.
  if (files.size() != 1) {
    return usage_error(files.empty() ? "dump needs the game text file" : "dump takes one game text file", "dump");
  }
  // The table lives here until the command returns, because both kinds of dump get only a pointer
  // to it. The pointer is null when no --table was given.
  std::optional<zv::ScriptTable> table;
  if (const auto table_name = parsed->value("--table")) {
    int status = 0;
    table = load_table(*table_name, status);
    if (!table) return status;
  }
  const zv::ScriptTable* const table_used = table ? &*table : nullptr;
  if (folder) return dump_image(files[0], *folder, {parsed->has("--all"), parsed->has("--jump"), table_used});
  const std::string& input = files[0];
  // Without -o, msg.bin gives "msg script.txt" beside it.
  const std::string script_name = parsed->value("--output").value_or(zv::derived_name(input, " script.txt"));
  // The folders the script lies in are made when missing, and removed again
  // when it is not written.
  const std::vector<std::filesystem::path> made = missing_folders(std::filesystem::path(script_name).parent_path());
  if (!make_folders(made)) return zv::kExitWriteFailed;
  const int status = dump_one(input, script_name, parsed->has("--packed"), parsed->has("--jump"), table_used);
  // By now dump_one has returned and its OutputFile is gone, so an unfinished replacement no
  // longer keeps the new folders from being empty.
  if (status != 0) remove_folders(made);
  return status;
}

}  // namespace zvscript
