/*
 * Runs a built program in a child process and hands back its exit status and what it wrote. The
 * parent prepares files for the standard streams and the argument list, forks, then polls until
 * the child ends or its time is up. The child redirects its streams, applies limits, gives up root
 * if asked and executes the program. Environment variables choose the program's folder, its suffix
 * and an optional runner placed in front of it.
 */
#include "program.hpp"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "bytes.hpp"

namespace zvtest {

namespace {

// A variable that is set but empty counts as unset and gives the fallback.
std::string env_or(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

// Drops a carriage return only directly before a line feed: "a\r\r\nb" becomes "a\r\nb", and a
// lone one stays.
std::string without_carriage_returns(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

// Leaves through _exit on failure, since a normal exit would destroy the static folder of
// reachable_copy and remove it under the parent. Status 126 means the setup failed, 127 that the
// program could not be executed.
[[noreturn]] void child(const std::vector<std::string>& argv, const RunOptions& options,
                        const std::filesystem::path& in, const std::filesystem::path& out,
                        const std::filesystem::path& err) {
  if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
  // Opened while still privileged, as descriptors stay usable after the change of user. Relative
  // paths count from the new working directory.
  const int in_fd = open(in.c_str(), O_RDONLY);
  const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in_fd < 0 || out_fd < 0 || err_fd < 0) _exit(126);
  dup2(in_fd, 0);
  dup2(out_fd, 1);
  dup2(err_fd, 2);
  // A group of its own lets the timeout kill the program's descendants too.
  setpgid(0, 0);
  if (options.file_size_limit > 0) {
    const rlimit limit{options.file_size_limit, options.file_size_limit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
  }
  if (options.memory_limit > 0) {
    const rlimit limit{options.memory_limit, options.memory_limit};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
  }
  if (options.unprivileged && geteuid() == 0) {
    constexpr uid_t kNobody = 65534;
    // The user goes last: without root, the groups could no longer be changed.
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(126);
  }
  std::vector<char*> raw;
  for (const auto& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
  raw.push_back(nullptr);
  execvp(raw[0], raw.data());
  _exit(127);
}

// A copy of `program` in a folder that user 65534 can reach: the build
// folder may lie in one only its owner may enter (a clone in `mktemp -d`).
// One copy per program for the whole test run, removed at its end.
std::string reachable_copy(const std::string& program) {
  static std::mutex lock;
  static std::unique_ptr<TempDir> folder;
  static std::map<std::string, std::string> copies;
  const std::lock_guard<std::mutex> hold(lock);
  if (const auto found = copies.find(program); found != copies.end()) return found->second;
  if (!folder) {
    folder = std::make_unique<TempDir>();
    std::filesystem::permissions(folder->path(), std::filesystem::perms(0755));
  }
  const auto copy = *folder / std::filesystem::path(program).filename().string();
  std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(copy, std::filesystem::perms(0755));
  return copies[program] = copy.string();
}

}  // namespace

// A quote inside closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

std::string program_path(const std::string& name) {
  return env_or("ZV_BIN_DIR", ZV_DEFAULT_BIN_DIR) + "/" + name + env_or("ZV_EXE_SUFFIX", "");
}

bool under_windows() { return env_or("ZV_EXE_SUFFIX", "") == ".exe"; }

RunResult run_program(const std::string& name, const RunOptions& options) {
  TempDir scratch;
  const auto in = options.input ? scratch / "stdin" : std::filesystem::path("/dev/null");
  if (options.input) write_text(in, *options.input);
  // Files rather than pipes, so a large output cannot block the child while the parent only waits.
  const auto out = options.stdout_path.empty() ? scratch / "stdout"
                                               : std::filesystem::path(options.stdout_path);
  const auto err = scratch / "stderr";

  std::vector<std::string> argv;
  const std::string runner = env_or("ZV_RUNNER", "");
  if (!runner.empty()) argv.push_back(runner);
  if (runner.empty() && !options.shell_setup.empty()) {
    // The word "sh" becomes $0 and what follows becomes "$@". With exec the program takes over the
    // shell's process, so pid and status are its own.
    argv.insert(argv.end(), {"/bin/sh", "-c", options.shell_setup + "\nexec \"$@\"", "sh"});
  }
  const bool as_nobody = options.unprivileged && geteuid() == 0 && runner.empty();
  argv.push_back(as_nobody ? reachable_copy(program_path(name)) : program_path(name));
  argv.insert(argv.end(), options.args.begin(), options.args.end());

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) child(argv, options, in, out, err);
  if (options.while_running) options.while_running(static_cast<int>(pid));

  RunResult result;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-pid, SIGKILL);
      // Reaches the child even if it has not yet made its group.
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      result.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Death by a signal gives 128 plus its number, so SIGKILL (9) gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (options.stdout_path.empty()) result.out = read_text(out);
  result.err = read_text(err);
  if (!runner.empty()) {
    result.out = without_carriage_returns(result.out);
    result.err = without_carriage_returns(result.err);
  }
  return result;
}

}  // namespace zvtest
