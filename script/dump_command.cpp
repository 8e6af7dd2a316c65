// zvscript dump: a game text file (or a packed one, expanded) as a script.
#include <cstdio>
#include <optional>
#include <string>

#include "command_line.hpp"
#include "commands.hpp"
#include "dialogue.hpp"
#include "expand.hpp"
#include "files.hpp"
#include "io.hpp"
#include "names.hpp"
#include "text_script.hpp"

namespace zvscript {

const char* const kDumpHelp =
    "Usage: zvscript dump FILE [-o SCRIPT] [--jump] [--packed]\n"
    "\n"
    "Writes the game text FILE as a UTF-8 script that build turns back into the\n"
    "same bytes. The script is SCRIPT, or else FILE's name cut at its first dot\n"
    "followed by \" script.txt\", beside FILE.\n"
    "\n"
    "  -o, --output SCRIPT  the script's name\n"
    "  --jump               start the text where the word in bytes 8 to 11 says;\n"
    "                       the bytes before it go into [header] lines\n"
    "  --packed             FILE is a packed file: expand it first\n";

namespace {

constexpr zv::OptionDef kOptions[] = {
    {"--output", "-o", true},
    {"--jump", "", false},
    {"--packed", "", false},
};

// Copies a file into the script writer, block by block, up to the first
// failed write.
void copy_into(zv::Source& in, zv::Sink& dump) {
  while (!dump.failed() && in.buffer_more()) {
    dump.write(in.buffered(), in.buffered_count());
    in.consume(in.buffered_count());
  }
}

}  // namespace

int dump_command(std::span<const std::string> args) {
  std::string error;
  const auto parsed = zv::parse_args(args, kOptions, error);
  if (!parsed) return usage_error(error, "dump");
  const std::vector<std::string> files = parsed->positional();
  if (files.size() != 1) {
    return usage_error(files.empty() ? "dump needs the game text file" : "dump takes one game text file", "dump");
  }
  const std::string& input = files[0];
  const std::string script_name = parsed->value("--output").value_or(zv::derived_name(input, " script.txt"));
  const bool packed = parsed->has("--packed");

  std::FILE* in = open_input_file(input);
  if (in == nullptr) return zv::kExitUnreadable;
  const auto damaged = [&](const std::string& reason) {
    zv::report_failure(kProgram, input + " is damaged: " + reason + "; " + script_name + " is not written");
    return zv::kExitDamagedInput;
  };
  zv::CountingFileSource source(in);
  // A header that promises more than its stream can give is refused before
  // anything is made of it.
  if (const auto header = packed ? zv::peek_header(source) : std::nullopt;
      header && zv::overstates_expansion(*header)) {
    std::fclose(in);
    return damaged(zv::overstated_reason(*header));
  }
  zv::OutputFile out;
  if (!open_output_file(out, script_name, {input})) {
    std::fclose(in);
    return zv::kExitWriteFailed;
  }

  zv::ScriptDump dump(out.sink(), parsed->has("--jump"));
  std::optional<std::string> fault;
  if (packed) {
    const zv::ExpandResult result = zv::Expand(source, dump);
    if (result.truncated) {
      fault = "it ends before the end its header gives";
    } else if (!dump.failed()) {
      fault = zv::packed_size_fault(result.addies, source.length(), false);
    }
  } else {
    copy_into(source, dump);
  }
  const bool unreadable = read_failed(in, input);
  std::fclose(in);
  if (unreadable) return zv::kExitUnreadable;
  if (fault) return damaged(*fault);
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

}  // namespace zvscript
