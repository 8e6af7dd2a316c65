/*
 * Turns a program's arguments into one ordered list of items and answers questions about it.
 * parse_args walks the arguments once, looks each option up in the caller's table and stores it
 * under its long name, whichever form was typed. The ParsedArgs queries then scan that list, so
 * they must be asked by long name. The first mistake ends parsing with a message and no partial
 * result.
 */
#include "command_line.hpp"

namespace zv {

namespace {

const OptionDef* find_option(std::string_view name, std::span<const OptionDef> options) {
  for (const OptionDef& option : options) {
    if (option.name == name || (!option.short_name.empty() && option.short_name == name)) return &option;
  }
  return nullptr;
}

}  // namespace

std::vector<std::string> ParsedArgs::positional() const {
  std::vector<std::string> files;
  for (const Argument& item : items) {
    if (item.option.empty()) files.push_back(item.value);
  }
  return files;
}

bool ParsedArgs::has(std::string_view option) const {
  for (const Argument& item : items) {
    if (item.option == option) return true;
  }
  return false;
}

// An option that takes no value yields an empty string here, not nullopt.
std::optional<std::string> ParsedArgs::value(std::string_view option) const {
  std::optional<std::string> last;
  for (const Argument& item : items) {
    if (item.option == option) last = item.value;
  }
  return last;
}

std::vector<std::string> ParsedArgs::values(std::string_view option) const {
  std::vector<std::string> all;
  for (const Argument& item : items) {
    if (item.option == option) all.push_back(item.value);
  }
  return all;
}

std::optional<ParsedArgs> parse_args(std::span<const std::string> args,
                                     std::span<const OptionDef> options, std::string& error) {
  ParsedArgs parsed;
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" or an empty argument is too short for an option and counts as a file.
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      parsed.items.push_back({"", arg});
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    std::string_view name = arg;
    std::optional<std::string> inline_value;
    // Only the first "=" splits, so "--output=a=b" gives the value "a=b"; "-o=x" stays whole and
    // is looked up as that name.
    if (const std::size_t equals = arg.find('='); arg.starts_with("--") && equals != std::string::npos) {
      name = std::string_view(arg).substr(0, equals);
      inline_value = arg.substr(equals + 1);
    }
    const OptionDef* known = find_option(name, options);
    if (known == nullptr) {
      error = "unknown option " + std::string(name);
      return std::nullopt;
    }
    if (!known->repeatable && parsed.has(known->name)) {
      error = "option " + std::string(known->name) + " is given twice; give it once";
      return std::nullopt;
    }
    if (!known->takes_value) {
      if (inline_value) {
        error = "option " + std::string(known->name) + " takes no value";
        return std::nullopt;
      }
      parsed.items.push_back({std::string(known->name), ""});
      continue;
    }
    if (!inline_value) {
      if (i + 1 == args.size()) {
        error = "option " + std::string(name) + " needs a value";
        return std::nullopt;
      }
      // The next argument is consumed whatever it looks like, even "--" or another option's name.
      inline_value = args[++i];
    }
    parsed.items.push_back({std::string(known->name), *inline_value});
  }
  return parsed;
}

bool asks_for_help(std::string_view arg) { return arg == "--help" || arg == "-h" || arg == "/?"; }

}  // namespace zv
