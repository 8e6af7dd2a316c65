// zvrom: the ROM workbench. `zvrom COMMAND [options] ARGS`: information,
// listings, checksums, byte orders, packing, inserting packed files and
// patches, without prompts, for people and for scripts.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "command.hpp"
#include "command_line.hpp"
#include "dialogue.hpp"
#include "processors.hpp"
#include "version.hpp"

namespace {

using zvrom::Command;

const Command* const kCommands[] = {
    &zvrom::kInfoCommand,   &zvrom::kListCommand,   &zvrom::kCrcCommand,    &zvrom::kSwapCommand,
    &zvrom::kUnpackCommand, &zvrom::kPackCommand,   &zvrom::kInsertCommand, &zvrom::kDiffCommand,
    &zvrom::kPatchCommand,  &zvrom::kApplyCommand,
};

std::string program_help() {
  std::string text =
      "zvrom: the ROM workbench for images of Zorvan and Zorvan V2\n"
      "\n"
      "usage: zvrom COMMAND [options] ARGS   (options before or after the file arguments)\n"
      "       zvrom COMMAND --help           the command's own usage\n"
      "       zvrom --version\n"
      "\n"
      "commands:\n";
  for (const Command* command : kCommands) {
    std::string name(command->name);
    name.resize(8, ' ');
    text += "  " + name + std::string(command->summary) + "\n";
  }
  text +=
      "\n"
      "Images may be in any byte order (z64, v64, n64); an image written keeps the\n"
      "order it was read in unless --to says otherwise. Every output is written to a\n"
      "temporary file beside it and renamed into place when complete.\n"
      "\n"
      "statuses: 0 done; 1 checked and found wrong (a bad checksum, a file that does\n"
      "not fit, images that differ, identical ones given to patch); 2 a wrong\n"
      "command line; 3 an input could not be read; 5 an input is damaged or not\n"
      "what the command needs; 7 an output could not be written.\n";
  return text;
}

const Command* find_command(const std::string& name) {
  for (const Command* command : kCommands) {
    if (command->name == name) return command;
  }
  return nullptr;
}

// --help anywhere before "--" asks for the command's usage.
bool asks_for_command_help(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--") return false;
    if (zv::asks_for_help(arg)) return true;
  }
  return false;
}

int run_command(const Command& command, const std::vector<std::string>& args) {
  if (asks_for_command_help(args)) {
    std::fputs(std::string(command.help).c_str(), stdout);
    return 0;
  }
  try {
    std::string error;
    const std::optional<zv::ParsedArgs> parsed = zv::parse_args(args, command.options, error);
    if (!parsed) zvrom::usage_error(command, error);
    return command.run(*parsed);
  } catch (const zvrom::Failure& failure) {
    return zvrom::report(failure);
  } catch (const std::bad_alloc&) {
    return zvrom::report({zv::kExitWriteFailed, std::string(command.name) + ": not enough memory; nothing was written"});
  }
}

// A result that never reached standard output is a failure too.
int checked_output(int status) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    zv::report_failure(zvrom::kProgram, "could not write the results to standard output");
    return status == 0 ? zv::kExitWriteFailed : status;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  zv::keep_freed_memory();  // pack and insert run the encoder on several threads
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::fputs(program_help().c_str(), stderr);
    return zv::kExitUsage;
  }
  if (zv::asks_for_help(args[0])) {
    std::fputs(program_help().c_str(), stdout);
    return checked_output(0);
  }
  if (args[0] == "--version") {
    std::printf("zvrom %s\n", zv::kVersion);
    return checked_output(0);
  }
  const Command* command = find_command(args[0]);
  if (command == nullptr) {
    zv::report_failure(zvrom::kProgram, "unknown command " + args[0] + " (see zvrom --help)");
    return zv::kExitUsage;
  }
  return checked_output(run_command(*command, std::vector<std::string>(args.begin() + 1, args.end())));
}
