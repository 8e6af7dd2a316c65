// zvscript: the games' text as an editable UTF-8 script, and back.
//   zvscript dump FILE [-o SCRIPT] [--jump] [--packed] [--table FILE.tbl]
//   zvscript dump IMAGE -d FOLDER [--all] [--jump] [--table FILE.tbl]
//   zvscript build SCRIPT -o FILE [--packed] [--table FILE.tbl]
//   zvscript build SCRIPT... -d FOLDER [--packed] [--table FILE.tbl]
//   zvscript table [-o FILE.tbl]
#include <algorithm>
#include <cstdio>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.hpp"
#include "commands.hpp"
#include "dialogue.hpp"
#include "output_file.hpp"
#include "version.hpp"

namespace {

constexpr const char* kHelp =
    "Usage: zvscript COMMAND [options] ARGS\n"
    "\n"
    "The text files of Zorvan and Zorvan V2 as scripts to edit in any text editor,\n"
    "and back, byte for byte.\n"
    "\n"
    "Commands:\n"
    "  dump FILE [-o SCRIPT] [--jump] [--packed]  write the script of a game text file\n"
    "  dump IMAGE -d FOLDER [--all] [--jump]      the scripts of every text file of an image\n"
    "  build SCRIPT -o FILE [--packed]            write the game text file of a script\n"
    "  build SCRIPT... -d FOLDER [--packed]       the files of many scripts, named as zvextract does\n"
    "  table [-o FILE.tbl]                        the built-in characters as a table file\n"
    "  help [COMMAND]                             this help, or a command's\n"
    "\n"
    "dump and build take --table FILE.tbl: HEX=TEXT lines read before the built-in\n"
    "characters.\n"
    "\n"
    "Options:\n"
    "  -h, --help    help (after a command: that command's)\n"
    "  --version     the toolkit's version\n"
    "\n"
    "Exit statuses: 0 done; 1 a script or a table was refused (its line and column\n"
    "are given); 2 the command line is wrong; 3 an input could not be read; 5 a\n"
    "packed input is damaged, or an image is no image of the games; 7 an output\n"
    "could not be written; 8 not enough memory.\n"
    "\n"
    "Example: zvscript dump msg.bin -o msg.txt, edit msg.txt, zvscript build msg.txt -o msg.bin\n";

// Every command writes an output and takes --force: replace it even when it
// is read-only. It is taken out before the command reads its own options.
constexpr const char* kForceHelp = "  --force              replace the output even when it is read-only\n";

std::vector<std::string> without_force(std::span<const std::string> args, bool& force) {
  std::vector<std::string> rest;
  bool options_ended = false;
  for (const std::string& arg : args) {
    if (!options_ended && arg == "--force") {
      force = true;
      continue;
    }
    if (arg == "--") options_ended = true;
    rest.push_back(arg);
  }
  return rest;
}

int help(std::string_view command) {
  if (command == "dump") {
    std::fputs(zvscript::kDumpHelp, stdout);
    std::fputs(kForceHelp, stdout);
  } else if (command == "build") {
    std::fputs(zvscript::kBuildHelp, stdout);
    std::fputs(kForceHelp, stdout);
  } else if (command == "table") {
    std::fputs(zvscript::kTableHelp, stdout);
    std::fputs(kForceHelp, stdout);
  } else if (command.empty()) {
    std::fputs(kHelp, stdout);
  } else {
    return zvscript::usage_error("no command " + std::string(command), nullptr);
  }
  return 0;
}

int run(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::fflush(stdout);
    std::fputs(kHelp, stderr);
    return zv::kExitUsage;
  }
  const std::string& command = args[0];
  const std::span<const std::string> rest = std::span(args).subspan(1);
  if (zv::asks_for_help(command)) return help("");
  if (command == "--version") {
    std::printf("zvscript (zvtools) %s\n", zv::kVersion);
    return 0;
  }
  if (command == "help") {
    if (rest.size() > 1) return zvscript::usage_error("help takes one command at most", nullptr);
    return help(rest.empty() ? "" : rest[0]);
  }
  // --help anywhere before "--" asks for the command's usage; after it, it is a file's name.
  const auto options_end = std::find(rest.begin(), rest.end(), std::string("--"));
  const bool wants_help = std::any_of(rest.begin(), options_end, [](const std::string& a) {
    return zv::asks_for_help(a);
  });
  bool force = false;
  const std::vector<std::string> own = without_force(rest, force);
  zv::OutputFile::replace_read_only_files(force);
  try {
    if (command == "dump") return wants_help ? help(command) : zvscript::dump_command(own);
    if (command == "build") return wants_help ? help(command) : zvscript::build_command(own);
    if (command == "table") return wants_help ? help(command) : zvscript::table_command(own);
  } catch (const std::bad_alloc&) {
    zv::report_failure(zvscript::kProgram, command + ": not enough memory; nothing was written");
    return zv::kExitNoMemory;
  }
  return zvscript::usage_error("no command " + command, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return zv::status_after_output(zvscript::kProgram, run(args));
}
