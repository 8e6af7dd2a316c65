/*
 * A failed write ends in one report worded from errno and then std::exit, so nothing may disturb
 * errno between the failing call and exit_write_failed.
 */
#include "dialogue.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "console.hpp"
#include "files.hpp"

namespace zv {

std::string prompt_for_line(const char* program, const char* prompt) {
  std::fputs(prompt, stdout);
  std::optional<std::string> line = read_line();
  if (!line) {
    std::fflush(stdout);
    std::fprintf(stderr, "\n%s: standard input ended while waiting for a file name\n", program);
    std::exit(kExitNoMoreInput);
  }
  return *line;
}

void report_failure(const char* program, const char* what, const std::string& name,
                    const char* reason) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s %s: %s\n", program, what, name.c_str(), reason);
}

const char* last_error_text() {
  const int error = errno;
  return error != 0 ? std::strerror(error) : "input/output error";
}

void exit_write_failed(const char* program, const std::string& name) {
  // The reason is fetched as an argument, before report_failure flushes standard output and may
  // change errno.
  report_failure(program, "could not write", name, last_error_text());
  std::exit(kExitWriteFailed);
}

void close_output_or_exit(const char* program, std::FILE* file, const std::string& name) {
  // flush_and_close leaves the first failure's errno, which exit_write_failed then puts into
  // words.
  if (file != nullptr && !flush_and_close(file)) exit_write_failed(program, name);
}

}  // namespace zv
