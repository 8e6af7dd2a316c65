// zvscript: the games' text as an editable UTF-8 script, and back.
//   zvscript dump FILE [-o SCRIPT] [--jump] [--packed]
//   zvscript build SCRIPT -o FILE [--packed]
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
    "  build SCRIPT -o FILE [--packed]            write the game text file of a script\n"
    "  help [COMMAND]                             this help, or a command's\n"
    "\n"
    "Options:\n"
    "  -h, --help    help (after a command: that command's)\n"
    "  --version     the toolkit's version\n"
    "\n"
    "Exit statuses: 0 done; 1 the script was refused (its line and column are\n"
    "given); 2 the command line is wrong; 3 an input could not be read; 5 a packed\n"
    "input is damaged; 7 an output could not be written.\n";

int help(std::string_view command) {
  if (command == "dump") {
    std::fputs(zvscript::kDumpHelp, stdout);
  } else if (command == "build") {
    std::fputs(zvscript::kBuildHelp, stdout);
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
  // --help anywhere before "--" asks for the command's usage; after it, it is a file's name.
  const auto options_end = std::find(rest.begin(), rest.end(), std::string("--"));
  const bool wants_help = std::any_of(rest.begin(), options_end, [](const std::string& a) {
    return zv::asks_for_help(a);
  });
  if (command == "dump") return wants_help ? help(command) : zvscript::dump_command(rest);
  if (command == "build") return wants_help ? help(command) : zvscript::build_command(rest);
  return zvscript::usage_error("no command " + command, nullptr);
}
