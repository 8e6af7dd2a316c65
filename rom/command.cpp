/*
 * Turns a wrong command line or a broken step into a thrown Failure, and prints a caught one under
 * the program's name before handing back its status.
 */
#include "command.hpp"

#include "dialogue.hpp"

namespace zvrom {

void fail(int status, std::string message) { throw Failure{status, std::move(message)}; }

void usage_error(const Command& command, const std::string& message) {
  fail(zv::kExitUsage,
       std::string(command.name) + ": " + message + " (see zvrom " + std::string(command.name) + " --help)");
}

int report(const Failure& failure) {
  zv::report_failure(kProgram, failure.message);
  return failure.status;
}

std::vector<std::string> expect_files(const Command& command, const zv::ParsedArgs& args, std::size_t count,
                                      std::string_view what) {
  std::vector<std::string> files = args.positional();
  if (files.size() < count) usage_error(command, "it needs " + std::string(what));
  // files[count] is the first argument too many: with count 1 and two names, files[1].
  if (files.size() > count) usage_error(command, "unexpected argument " + files[count]);
  return files;
}

}  // namespace zvrom
