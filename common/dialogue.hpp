// What the programs share in talking to the user: prompts that read a name,
// the exit statuses beyond the games' own, and the one-line failure reports.
#pragma once

#include <cstdio>
#include <string>

namespace zv {

// Exit statuses of the failures every program can meet. They lie above the
// image refusals of zvextract (1 to 4) so that no status means two things.
inline constexpr int kExitDamagedInput = 5;  // the input ended before its header said
inline constexpr int kExitNoMoreInput = 6;   // standard input ended at a prompt
inline constexpr int kExitWriteFailed = 7;   // an output could not be created or written

// Prints `prompt` on standard output and reads one line. When standard input
// has ended, reports it for `program` on standard error and ends with kExitNoMoreInput.
std::string prompt_for_line(const char* program, const char* prompt);

// "program: what name: reason" and a line end on standard error.
void report_failure(const char* program, const char* what, const std::string& name,
                    const char* reason);

// The system's reason for the last failed call, as text.
const char* last_error_text();

// Flushes and closes `file`; on failure reports that `name` could not be written,
// and ends with kExitWriteFailed. A null file is ignored.
void close_output_or_exit(const char* program, std::FILE* file, const std::string& name);

// Reports that `name` could not be written and ends with kExitWriteFailed.
[[noreturn]] void exit_write_failed(const char* program, const std::string& name);

}  // namespace zv
