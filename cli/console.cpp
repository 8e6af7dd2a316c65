#include "console.hpp"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <conio.h>
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace zv {

namespace {

// The names remove_if_interrupted holds, read by the signal handler, which
// may only load them and remove the files: one slot for each output open at
// once (the threads of a batch each write one).
constexpr std::size_t kInterruptSlots = 1024;
std::array<std::atomic<char*>, kInterruptSlots> interrupt_names{};
std::atomic<bool> ending_by_signal{false};

void remove_named_in_slots();
void install_interrupt_handler();

}  // namespace

int remove_if_interrupted(const std::string& name) {
  install_interrupt_handler();
  char* copy = new char[name.size() + 1];
  std::memcpy(copy, name.c_str(), name.size() + 1);
  for (std::size_t slot = 0; slot < kInterruptSlots; ++slot) {
    char* empty = nullptr;
    if (interrupt_names[slot].compare_exchange_strong(empty, copy)) return static_cast<int>(slot);
  }
  delete[] copy;  // more outputs at once than slots: this one is not removed on a signal
  return -1;
}

void keep_if_interrupted(int ticket) {
  if (ticket < 0) return;
  char* name = interrupt_names[static_cast<std::size_t>(ticket)].exchange(nullptr);
  // A handler already removing the files may still read the name: it is left.
  if (!ending_by_signal.load()) delete[] name;
}

#ifdef _WIN32

bool stdin_is_terminal() { return _isatty(_fileno(stdin)) != 0; }
bool stdout_is_terminal() { return _isatty(_fileno(stdout)) != 0; }

int read_key(const char* prompt) {
  if (prompt != nullptr) {
    std::fputs(prompt, stdout);
    std::fflush(stdout);
  }
  if (!stdin_is_terminal()) return std::getchar();
  const int key = _getch();
  // Cursor, function and Alt keys come as a prefix (0 or 0xE0) and a scan code;
  // the scan code (Alt+N is 0x31) must not pass for a key of its own.
  if (key == 0 || key == 0xE0) _getch();
  return key;
}

// The in-process equivalent of "cls": blank the whole buffer, cursor home.
void clear_screen() {
  if (!stdout_is_terminal()) return;
  std::fflush(stdout);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(out, &info)) return;
  const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  const COORD home = {0, 0};
  DWORD written = 0;
  FillConsoleOutputCharacterA(out, ' ', cells, home, &written);
  FillConsoleOutputAttribute(out, info.wAttributes, cells, home, &written);
  SetConsoleCursorPosition(out, home);
}

namespace {

void remove_named_in_slots() {
  for (std::atomic<char*>& slot : interrupt_names) {
    if (const char* name = slot.load()) DeleteFileA(name);
  }
}

// Ctrl+C, Ctrl+Break and the closing of the console window: the temporary
// files go (they are open with FILE_SHARE_DELETE, so they vanish when the
// process closes them), then the default handler ends the program.
BOOL WINAPI remove_files_on_console_event(DWORD event) {
  (void)event;
  ending_by_signal = true;
  remove_named_in_slots();
  return FALSE;
}

void install_interrupt_handler() {
  static const bool installed = SetConsoleCtrlHandler(remove_files_on_console_event, TRUE) != 0;
  (void)installed;
}

}  // namespace

#else

namespace {

struct termios saved_terminal;
volatile std::sig_atomic_t terminal_is_raw = 0;

void restore_terminal() {
  if (terminal_is_raw) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    terminal_is_raw = 0;
  }
}

void remove_named_in_slots() {
  for (std::atomic<char*>& slot : interrupt_names) {
    if (const char* name = slot.load()) unlink(name);
  }
}

// A signal that ends the program must not leave the terminal without echo
// nor temporary files behind: restore the one, remove the others, then let
// the signal do what it would have, so that the status tells of the signal.
void restore_and_reraise(int signal_number) {
  ending_by_signal = true;
  restore_terminal();
  remove_named_in_slots();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void install_signal_handlers() {
  struct sigaction action {};
  action.sa_handler = restore_and_reraise;
  sigemptyset(&action.sa_mask);
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  for (int s : signals) sigaddset(&action.sa_mask, s);  // one handler at a time
  for (int s : signals) {
    struct sigaction previous {};
    // A signal ignored when the program started (nohup) stays ignored.
    if (sigaction(s, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    sigaction(s, &action, nullptr);
  }
}

void guard_terminal_against_signals() {
  static const bool installed = (install_signal_handlers(), true);
  (void)installed;
}

void install_interrupt_handler() { guard_terminal_against_signals(); }

// The next byte of the terminal if one comes within `milliseconds`, else -1.
int read_byte_within(int milliseconds) {
  struct pollfd ready {};
  ready.fd = STDIN_FILENO;
  ready.events = POLLIN;
  if (poll(&ready, 1, milliseconds) <= 0) return -1;
  unsigned char byte = 0;
  return ::read(STDIN_FILENO, &byte, 1) == 1 ? byte : -1;
}

// Cursor, function and Alt keys arrive as an escape byte and a few more bytes
// in one burst (Delete is ESC [ 3 ~). They are one key press: swallow the rest,
// so that their digits and letters are not taken for keys of their own.
void swallow_escape_sequence() {
  constexpr int kBurstMilliseconds = 30;
  int byte = read_byte_within(kBurstMilliseconds);
  if (byte == '[') {
    do {
      byte = read_byte_within(kBurstMilliseconds);
    } while (byte >= 0x20 && byte <= 0x3F);  // parameters and intermediates; then the final byte
  } else if (byte == 'O') {
    read_byte_within(kBurstMilliseconds);
  }
}

}  // namespace

bool stdin_is_terminal() { return isatty(STDIN_FILENO) != 0; }
bool stdout_is_terminal() { return isatty(STDOUT_FILENO) != 0; }

int read_key(const char* prompt) {
  if (!stdin_is_terminal() || tcgetattr(STDIN_FILENO, &saved_terminal) != 0) {
    if (prompt != nullptr) std::fputs(prompt, stdout);
    std::fflush(stdout);
    return std::getchar();
  }
  guard_terminal_against_signals();
  struct termios raw = saved_terminal;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  terminal_is_raw = 1;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  // The prompt shows only once keys are taken one by one and unechoed, so
  // that a key pressed the moment it appears is neither echoed nor held back.
  if (prompt != nullptr) std::fputs(prompt, stdout);
  std::fflush(stdout);
  unsigned char key = 0;
  ssize_t got = 0;
  do {
    got = ::read(STDIN_FILENO, &key, 1);
  } while (got < 0 && errno == EINTR);
  if (got == 1 && key == 0x1B) swallow_escape_sequence();
  restore_terminal();
  return got == 1 ? key : kEndOfInput;
}

void clear_screen() {
  if (!stdout_is_terminal()) return;
  std::fputs("\x1b[H\x1b[2J\x1b[3J", stdout);
  std::fflush(stdout);
}

#endif

void pause_for_key() {
  read_key("Press any key to continue . . . ");
  std::fputs("\n", stdout);
  std::fflush(stdout);
}

std::optional<std::string> read_line() {
  std::fflush(stdout);
  std::string line;
  int c = std::getchar();
  if (c == EOF) return std::nullopt;
  while (c != EOF && c != '\n') {
    line.push_back(static_cast<char>(c));
    c = std::getchar();
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string join_path(std::string_view folder, std::string_view name) {
  std::string path(folder);
  path.push_back(kPathSeparator);
  path.append(name);
  return path;
}

bool same_file(const std::string& a, const std::string& b) {
  try {
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) && !error;
  } catch (const std::exception&) {  // a name the system cannot convert names no file
    return false;
  }
}

}  // namespace zv
