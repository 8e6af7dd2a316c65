/*
 * Forks the program onto a new pseudo-terminal, with standard error sent to a scratch file. The
 * parent then loops: it reads the screen, types the keys of steps whose text has appeared, and
 * checks whether the program has exited or run out of time. After that it drains the remaining
 * output and reads the terminal's modes before closing its end.
 */
#include "terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "bytes.hpp"

namespace zvtest {

namespace {

// A terminal as a console starts: echo and line editing on, but the program's
// output passed through unchanged so that the tests see its bytes.
struct termios fresh_terminal() {
  struct termios t {};
  // This clears output processing too, so a "\n" reaches the screen without an added "\r". The
  // lines below put back only input handling.
  cfmakeraw(&t);
  t.c_iflag |= ICRNL;
  t.c_lflag |= ICANON | ECHO | ECHOE | ECHOK | ISIG | IEXTEN;
  t.c_cc[VINTR] = 0x03;   // Ctrl+C
  t.c_cc[VQUIT] = 0x1C;
  t.c_cc[VERASE] = 0x7F;  // the Backspace key
  t.c_cc[VKILL] = 0x15;
  t.c_cc[VEOF] = 0x04;    // Ctrl+D
  t.c_cc[VSUSP] = 0x1A;
  // These two count only once the program turns ICANON off: a read then waits for one byte, with
  // no timer.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

// Runs in the forked process, so it leaves only through execv or _exit: returning would run the
// test a second time, and exit would flush buffers copied from the parent. Status 126 means the
// folder or error file failed, 127 that execv did.
[[noreturn]] void child(const std::string& program, const RunOptions& options,
                        const std::filesystem::path& err) {
  if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
  const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (err_fd < 0) _exit(126);
  dup2(err_fd, 2);
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  std::vector<char*> raw;
  for (const auto& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
  raw.push_back(nullptr);
  execv(raw[0], raw.data());
  _exit(127);
}

// Reads what is there within `wait_ms`; false once the terminal has closed.
bool read_screen(int master, std::string& screen, int wait_ms) {
  struct pollfd p {master, POLLIN, 0};
  // A timeout and a failed poll both count as still open; the callers' loops watch the deadline.
  if (poll(&p, 1, wait_ms) <= 0) return true;
  char buffer[4096];
  const ssize_t got = read(master, buffer, sizeof buffer);
  if (got > 0) {
    screen.append(buffer, static_cast<std::size_t>(got));
    return true;
  }
  // On Linux the read fails with EIO once no process holds the other end, which gives false here.
  // An interrupted read is no such sign.
  return got < 0 && errno == EINTR;
}

}  // namespace

TerminalResult run_in_terminal(const std::string& name, const RunOptions& options,
                               const std::vector<TerminalStep>& steps) {
  TempDir scratch;
  const auto err = scratch / "stderr";
  const std::string program = program_path(name);
  struct termios terminal = fresh_terminal();
  struct winsize size {24, 80, 0, 0};
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, &terminal, &size);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) child(program, options, err);

  TerminalResult result;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
  std::size_t step = 0;
  std::size_t seen = 0;  // where the search for the next step's text begins
  bool open = true;
  int status = 0;
  bool exited = false;
  while (!exited) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      result.timed_out = true;
      break;
    }
    if (open) open = read_screen(master, result.screen, 5);
    while (step < steps.size()) {
      const auto at = result.screen.find(steps[step].wait_for, seen);
      if (at == std::string::npos) break;
      // The search moves past the match, so a second step waiting for the same prompt needs it to
      // appear again.
      seen = at + steps[step].wait_for.size();
      const std::string& keys = steps[step].keys;
      if (write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) break;
      ++step;
    }
    if (waitpid(pid, &status, WNOHANG) == pid) exited = true;
  }
  // What is left in the terminal, unless something else still holds it open.
  while (open && std::chrono::steady_clock::now() < deadline) {
    open = read_screen(master, result.screen, 50);
  }
  // On Linux the master end reports the modes the program left on the terminal, so this must come
  // before close.
  struct termios after {};
  result.left_line_mode = tcgetattr(master, &after) == 0 && (after.c_lflag & ICANON) != 0 &&
                          (after.c_lflag & ECHO) != 0;
  close(master);
  result.steps_done = step == steps.size();
  // Both ways out of the loop have filled status through waitpid; a run killed at the deadline
  // gives 128 + 9 = 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.err = read_text(err);
  return result;
}

}  // namespace zvtest
