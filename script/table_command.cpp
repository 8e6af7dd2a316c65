// zvscript table: the built-in character set as a table file, for hex
// editors and as the start of a translation's own table.
#include <cstdio>
#include <string>

#include "command_line.hpp"
#include "commands.hpp"
#include "dialogue.hpp"
#include "script_table.hpp"

namespace zvscript {

// The help spells out what the table leaves out, # $ and [, so it must change together with the
// built-in set.
const char* const kTableHelp =
    "Usage: zvscript table [-o FILE.tbl]\n"
    "\n"
    "Writes zvscript's built-in characters as a table file, one HEX=TEXT line\n"
    "for each (printable ASCII but # $ [, and every double-byte character), to\n"
    "FILE.tbl, or to standard output without -o.\n"
    "\n"
    "  -o, --output FILE.tbl  the table file to write\n";

namespace {

constexpr zv::OptionDef kOptions[] = {{"--output", "-o", true}};

}  // namespace

// The arguments are checked before the text is built, so a wrong call writes nothing.
int table_command(std::span<const std::string> args) {
  std::string error;
  const auto parsed = zv::parse_args(args, kOptions, error);
  if (!parsed) return usage_error(error, "table");
  if (!parsed->positional().empty()) return usage_error("table takes no file but -o FILE.tbl", "table");
  const std::string text = zv::built_in_table_text();
  const std::optional<std::string> output = parsed->value("--output");
  if (!output) {
    // fwrite alone does not settle it: text can still lie in stdio's buffer, and a full disk
    // behind a redirect may show up only at fflush.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
      zv::report_failure(kProgram, "could not write the table to standard output");
      return zv::kExitWriteFailed;
    }
    return 0;
  }
  zv::OutputFile out;
  if (!open_output_file(out, *output, {})) return zv::kExitWriteFailed;
  out.sink().write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  // Finishing comes before the message, so the success line is printed only for a completed file.
  if (!finish_output(out)) return zv::kExitWriteFailed;
  std::size_t entries = 0;
  for (char c : text) entries += c == '\n' ? 1 : 0;
  // The count is the newlines less two: 100 newlines are reported as 98 entries. The text must
  // hold at least two, or the unsigned difference would wrap.
  std::printf("%s: the built-in characters, %zu entries\n", output->c_str(), entries - 2);
  return 0;
}

}  // namespace zvscript
