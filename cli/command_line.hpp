// The command line of the programs of our own (zvrom, zvscript):
// `PROGRAM COMMAND [options] ARGS`, options before, between or after the file
// arguments, `--name=value` or `--name value`, and `--` before names that
// begin with a dash.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

// Statuses of the programs of our own, beside kExitDamagedInput (5, an input
// that is damaged or not what the command needs) and kExitWriteFailed (7).
inline constexpr int kExitFoundWrong = 1;  // checked and found wrong: a bad checksum, a file that does not fit
inline constexpr int kExitUsage = 2;       // the command line is wrong
inline constexpr int kExitUnreadable = 3;  // an input could not be opened or read
inline constexpr int kExitNoMemory = 8;    // not enough memory for the job; nothing was written

struct OptionDef {
  std::string_view name;        // "--output"
  std::string_view short_name;  // "-o", or empty
  bool takes_value = false;
  bool repeatable = false;  // may be given more than once; any other option only once
};

// One item of the command line, in the order given.
struct Argument {
  std::string option;  // the option's long name; empty for a file argument
  std::string value;   // the option's value, or the file argument
};

class ParsedArgs {
 public:
  std::vector<Argument> items;  // everything, in order

  std::vector<std::string> positional() const;
  bool has(std::string_view option) const;
  // The last value given for `option`.
  std::optional<std::string> value(std::string_view option) const;
  std::vector<std::string> values(std::string_view option) const;
};

// Parses `args` (without the program and the command) against `options`;
// nullopt and `error` set to one line for the user when an option is unknown,
// lacks its value, or is given twice without being repeatable.
std::optional<ParsedArgs> parse_args(std::span<const std::string> args,
                                     std::span<const OptionDef> options, std::string& error);

// True for the arguments that ask for help: "--help", "-h", "/?".
bool asks_for_help(std::string_view arg);

}  // namespace zv
