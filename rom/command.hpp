// What every command of zvrom shares: its description for --help, its
// options, and the one way a command fails (a status and one line that names
// the file).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.hpp"
#include "dialogue.hpp"

namespace zvrom {

inline constexpr const char* kProgram = "zvrom";

struct Command {
  std::string_view name;
  std::string_view summary;  // one line in `zvrom --help`
  std::string_view help;     // `zvrom NAME --help`: usage, arguments, options
  std::span<const zv::OptionDef> options;
  int (*run)(const zv::ParsedArgs& args);
};

extern const Command kInfoCommand;
extern const Command kListCommand;
extern const Command kCrcCommand;
extern const Command kSwapCommand;
extern const Command kUnpackCommand;
extern const Command kPackCommand;
extern const Command kInsertCommand;
extern const Command kDiffCommand;
extern const Command kPatchCommand;
extern const Command kApplyCommand;

// Ends a command: thrown, reported by main as "zvrom: MESSAGE" on standard
// error, and turned into the exit status.
struct Failure {
  int status;
  std::string message;
};

[[noreturn]] void fail(int status, std::string message);

// A wrong command line: "zvrom COMMAND: MESSAGE (see zvrom COMMAND --help)", status 2.
[[noreturn]] void usage_error(const Command& command, const std::string& message);

// Reports a failure without ending the command (for commands that go on with
// their other files) and returns its status.
int report(const Failure& failure);

// Exactly `count` file arguments, or a usage error naming what is missing.
std::vector<std::string> expect_files(const Command& command, const zv::ParsedArgs& args, std::size_t count,
                                      std::string_view what);

}  // namespace zvrom
