/*
 * Carries the programs' exchanges with the user and their way out. A prompt or failure that ends
 * the run goes through end_program, which lets status_after_output flush standard output and
 * settle the status before std::exit. Messages for standard error are written after standard
 * output is flushed, so the two appear in order when they share a screen.
 */
#include "dialogue.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "command_line.hpp"
#include "console.hpp"
#include "version.hpp"

namespace zv {

namespace {

bool names_a_file(const char* name) {
  try {
    std::error_code error;
    return std::filesystem::exists(name, error);
  } catch (const std::exception&) {  // a name the system cannot convert names no file
    return false;
  }
}

}  // namespace

void answer_help_or_version(int argc, char** argv, const char* program, const char* usage) {
  if (argc < 2) return;
  const std::string_view first = argv[1];
  const bool help = asks_for_help(first);
  // The file system is asked only when the argument is one of the options, so an ordinary file
  // name returns without a lookup.
  if ((!help && first != "--version") || names_a_file(argv[1])) return;
  if (help) {
    std::fputs(usage, stdout);
  } else {
    std::printf("%s (zvtools) %s\n", program, kVersion);
  }
  end_program(program, EXIT_SUCCESS);
}

std::string prompt_for_line(const char* program, const std::string& prompt) {
  std::fputs(prompt.c_str(), stdout);
  std::optional<std::string> line = read_line();
  if (!line) {
    std::fflush(stdout);
    std::fprintf(stderr, "\n%s: standard input ended while waiting for a file name\n", program);
    // Does not return, so `line` holds a value below; an empty line is returned as an empty
    // string.
    end_program(program, kExitNoMoreInput);
  }
  return *line;
}

std::string overstated_reason(const PackedHeader& header, bool in_hex) {
  const auto number = [in_hex](std::uint64_t value) {
    if (!in_hex) return std::to_string(value);
    // Room for "0x", the 16 digits of a 64-bit value and the terminator, 19 characters in all.
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return std::string(text);
  };
  return "its token stream of " + number(stream_length(header.tail_size)) + " bytes expands to at most " +
         number(expansion_bound(header.tail_size)) + " bytes; its header says " + number(header.expanded_size);
}

void report_failure(const char* program, const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", program, message.c_str());
}

void exit_write_failed(const char* program, const std::string& message) {
  report_failure(program, message);
  end_program(program, kExitWriteFailed);
}

// The flush catches what is still buffered, ferror what an earlier write lost. Status 0 then
// becomes 7, while a status of 5 stays 5, so the first cause is kept.
int status_after_output(const char* program, int status) {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int error = errno;
  if (flushed && std::ferror(stdout) == 0) return status;
  // A failure met earlier left no reason behind; one met now has its own.
  const std::string reason = !flushed && error != 0 ? std::string(": ") + std::strerror(error) : "";
  std::fprintf(stderr, "%s: could not write standard output%s\n", program, reason.c_str());
  return status == EXIT_SUCCESS ? kExitWriteFailed : status;
}

void end_program(const char* program, int status) { std::exit(status_after_output(program, status)); }

}  // namespace zv
