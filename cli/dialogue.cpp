#include "dialogue.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "console.hpp"

namespace zv {

std::string prompt_for_line(const char* program, const std::string& prompt) {
  std::fputs(prompt.c_str(), stdout);
  std::optional<std::string> line = read_line();
  if (!line) {
    std::fflush(stdout);
    std::fprintf(stderr, "\n%s: standard input ended while waiting for a file name\n", program);
    std::exit(kExitNoMoreInput);
  }
  return *line;
}

void report_failure(const char* program, const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", program, message.c_str());
}

void exit_write_failed(const char* program, const std::string& message) {
  report_failure(program, message);
  std::exit(kExitWriteFailed);
}

}  // namespace zv
