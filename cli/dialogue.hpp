// What the programs share in talking to the user: prompts that read a name,
// the exit statuses beyond the games' own, and the one-line failure reports.
#pragma once

#include <cstdint>
#include <string>

#include "format.hpp"

namespace zv {

// Exit statuses of the failures every program can meet. They lie above the
// image refusals of zvextract (1 to 4) so that no status means two things.
inline constexpr int kExitDamagedInput = 5;  // the input ended before its header said
inline constexpr int kExitNoMoreInput = 6;   // standard input ended at a prompt
inline constexpr int kExitWriteFailed = 7;   // an output could not be created or written

// Called first in each classic program's main: when the first argument is
// exactly "--help", "-h" or "/?" (prints `usage`) or "--version" (prints the
// toolkit's version), and no file of that name exists, it prints on standard
// output and ends with status 0. Otherwise it returns and the argument is a
// file name, as it always was.
void answer_help_or_version(int argc, char** argv, const char* program, const char* usage);

// Prints `prompt` on standard output and reads one line. When standard input
// has ended, reports it for `program` on standard error and ends with kExitNoMoreInput.
std::string prompt_for_line(const char* program, const std::string& prompt);

// "program: message" and a line end on standard error, after what standard
// output holds.
void report_failure(const char* program, const std::string& message);

// Why a header that overstates its stream is damaged: "its token stream of
// L bytes expands to at most B bytes; its header says M", the numbers in
// decimal, or in hexadecimal with 0x when `in_hex`.
std::string overstated_reason(const PackedHeader& header, bool in_hex = false);

// Reports `message` and ends with kExitWriteFailed.
[[noreturn]] void exit_write_failed(const char* program, const std::string& message);

// The status to end with once standard output has been given everything:
// `status`; but when standard output could not take it all (a full disk, a
// closed pipe), that is reported for `program` and a status of 0 becomes
// kExitWriteFailed. Every way out of a program goes through here.
int status_after_output(const char* program, int status);

// std::exit with status_after_output(program, status).
[[noreturn]] void end_program(const char* program, int status);

}  // namespace zv
