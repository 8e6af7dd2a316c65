// Runs a built program the way a user would: in a folder of its own, with its
// own standard input, and collects what it printed and its exit status.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zvtest {

struct RunResult {
  int status = -1;  // exit status; 128 + signal number when killed by a signal
  bool timed_out = false;
  std::string out;
  std::string err;
};

struct RunOptions {
  std::vector<std::string> args;
  std::filesystem::path cwd;             // the working folder; the current one when empty
  std::optional<std::string> input = ""; // standard input; nullopt: /dev/null
  std::string stdout_path;               // when set, standard output goes to this file instead
  int timeout_seconds = 60;
  // Run as user and group 65534 when the tests run as root, for whom file
  // permissions do not bite; otherwise changes nothing. The program then runs
  // from a copy that user can reach, wherever the build folder lies.
  bool unprivileged = false;
  // Shell commands run just before the program, in the shell that then
  // becomes it: limits such as "ulimit -f 64". Not for programs run through
  // ZV_RUNNER.
  std::string shell_setup;
  // Called with the program's process id once it has started; the run then
  // waits for it to end as usual.
  std::function<void(int pid)> while_running;
  // When set, no file the program writes may grow past this many bytes
  // (RLIMIT_FSIZE): a runaway output stops there instead of filling the disk.
  std::uint64_t file_size_limit = 0;
  // When set, the program's address space in bytes (RLIMIT_AS): memory that
  // runs out is met at once. Not under AddressSanitizer, which reserves more.
  std::uint64_t memory_limit = 0;
};

// `text` quoted for a POSIX shell, whatever characters it holds.
std::string shell_quoted(const std::string& text);

// The path of a program of the toolkit ("zvunpack", ...). ZV_BIN_DIR and
// ZV_EXE_SUFFIX in the environment point the tests at other builds.
std::string program_path(const std::string& name);

// True when the programs under test are Windows executables (ZV_EXE_SUFFIX ".exe",
// normally started through ZV_RUNNER=wine). Tests expect Windows behaviour then,
// and skip what the runner cannot stand in for, such as a key pressed in a console.
bool under_windows();

// Runs `name` (a program of the toolkit). ZV_RUNNER, when set, names a program
// that runs it (for instance wine), and then CR LF in its output is read as LF.
RunResult run_program(const std::string& name, const RunOptions& options);

}  // namespace zvtest
