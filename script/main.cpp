// zvscript: the games' text as an editable UTF-8 script, and back.
//   zvscript dump FILE [-o SCRIPT] [--jump] [--packed] [--table FILE.tbl]
//   zvscript dump IMAGE -d FOLDER [--all] [--jump] [--table FILE.tbl]
//   zvscript build SCRIPT -o FILE [--packed] [--table FILE.tbl]
//   zvscript build SCRIPT... -d FOLDER [--packed] [--table FILE.tbl]
//   zvscript table [-o FILE.tbl]
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.hpp"
#include "commands.hpp"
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
    "could not be written.\n";

int help(std::string_view command) {
  if (command == "dump") {
    std::fputs(zvscript::kDumpHelp, stdout);
  } else if (command == "build") {
    std::fputs(zvscript::kBuildHelp, stdout);
  } else if (command == "table") {
    std::fputs(zvscript::kTableHelp, stdout);
  } else if (command.empty()) {
    std::fputs(kHelp, stdout);
  } else {
    return zvscript::usage_error("no command " + std::string(command), nullptr);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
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
  const bool wants_help = !rest.empty() && std::any_of(rest.begin(), rest.end(), [](const std::string& a) {
    return zv::asks_for_help(a);
  });
  if (command == "dump") return wants_help ? help(command) : zvscript::dump_command(rest);
  if (command == "build") return wants_help ? help(command) : zvscript::build_command(rest);
  if (command == "table") return wants_help ? help(command) : zvscript::table_command(rest);
  return zvscript::usage_error("no command " + command, nullptr);
}
