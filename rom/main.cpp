// zvrom: the ROM workbench. `zvrom COMMAND [options] ARGS`: information,
// listings, checksums, byte orders, packing, inserting packed files and
// patches, without prompts, for people and for scripts.
#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "command.hpp"
#include "command_line.hpp"
#include "dialogue.hpp"
#include "output_file.hpp"
#include "processors.hpp"
#include "version.hpp"

namespace {

using zvrom::Command;

// The one table behind both the help listing, which follows this order, and the lookup by name; a
// new command has to be added here to be reachable. It stores addresses and reads nothing from the
// objects, so the order in which files are initialized doesn't matter.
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
    // Pads the name so the summaries line up: "list" gains four spaces. resize would also cut a
    // longer name, and one of exactly eight characters would touch its summary, so names have to
    // stay shorter than that.
    name.resize(8, ' ');
    text += "  " + name + std::string(command->summary) + "\n";
  }
  text +=
      "\n"
      "Images may be in any byte order (z64, v64, n64); an image written keeps the\n"
      "order it was read in unless --to says otherwise. Every output is written to a\n"
      "new file of its own and put into place when complete, with the mode of the\n"
      "file it replaces; a read-only output is replaced only with --force.\n"
      "\n"
      "statuses: 0 done; 1 checked and found wrong (a bad checksum, a file that does\n"
      "not fit, images that differ, identical ones given to patch); 2 a wrong\n"
      "command line; 3 an input could not be read; 5 an input is damaged or not\n"
      "what the command needs; 7 an output could not be written; 8 not enough\n"
      "memory.\n"
      "\n"
      "example: zvrom insert Zorvan.z64 \"new/2e2540 ZV.bin\" -o Zorvan-en.z64\n";
  return text;
}

// Matches the whole name, with no abbreviations; nullptr means unknown, which main turns into a
// usage error.
const Command* find_command(const std::string& name) {
  for (const Command* command : kCommands) {
    if (command->name == name) return command;
  }
  return nullptr;
}

// --help anywhere before "--" asks for the command's usage.
bool asks_for_command_help(const std::vector<std::string>& args) {
  // Stopping at "--" lets a file whose name looks like a help option be passed after it.
  for (const std::string& arg : args) {
    if (arg == "--") return false;
    if (zv::asks_for_help(arg)) return true;
  }
  return false;
}

// The commands that write outputs (those with -o) take --force as well:
// replace an output even when it is read-only.
constexpr zv::OptionDef kForceOption{"--force", "", false};
constexpr const char* kForceHelp = "  --force  replace an output even when it is read-only\n";

// Told from the command's own option table, so a command gains --force and its help line by
// declaring --output, with no second list to keep in step.
bool writes_outputs(const Command& command) {
  return std::any_of(command.options.begin(), command.options.end(),
                     [](const zv::OptionDef& option) { return option.name == "--output"; });
}

// Builds a copy because the command's table is constant; the parser then accepts --force just
// where the help mentions it.
std::vector<zv::OptionDef> options_of(const Command& command) {
  std::vector<zv::OptionDef> options(command.options.begin(), command.options.end());
  if (writes_outputs(command)) options.push_back(kForceOption);
  return options;
}

int run_command(const Command& command, const std::vector<std::string>& args) {
  // Looked for before parsing, so help is given even when the rest of the line would be refused.
  if (asks_for_command_help(args)) {
    std::fputs(std::string(command.help).c_str(), stdout);
    if (writes_outputs(command)) std::fputs(kForceHelp, stdout);
    return 0;
  }
  try {
    std::string error;
    const std::optional<zv::ParsedArgs> parsed = zv::parse_args(args, options_of(command), error);
    // usage_error must not return, as the lines below dereference parsed.
    if (!parsed) zvrom::usage_error(command, error);
    // A setting of OutputFile as a whole, not of one file, so it has to be in place before the
    // command opens an output.
    zv::OutputFile::replace_read_only_files(parsed->has("--force"));
    return command.run(*parsed);
  } catch (const zvrom::Failure& failure) {
    // Failures thrown anywhere below the command end here and become the exit status.
    return zvrom::report(failure);
  } catch (const std::bad_alloc&) {
    return zvrom::report({zv::kExitNoMemory, std::string(command.name) + ": not enough memory; nothing was written"});
  }
}

// A result that never reached standard output is a failure too.
int checked_output(int status) { return zv::status_after_output(zvrom::kProgram, status); }

}  // namespace

int main(int argc, char** argv) {
  zv::keep_freed_memory();  // pack and insert run the encoder on several threads
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Without arguments the help goes to standard error with a usage status; when asked for, it goes
  // to standard output with status 0.
  if (args.empty()) {
    std::fputs(program_help().c_str(), stderr);
    return zv::kExitUsage;
  }
  // Covers help as the first argument; after a command name, run_command handles it.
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
  // The command's name is dropped, so the command sees just its own options and files.
  return checked_output(run_command(*command, std::vector<std::string>(args.begin() + 1, args.end())));
}
