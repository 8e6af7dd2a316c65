// The one place where Windows and other systems differ: key presses, clearing
// the screen, the pause before a program ends, and the path separator.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zv {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

inline constexpr int kEndOfInput = -1;

bool stdin_is_terminal();
bool stdout_is_terminal();

// One key press without echo and without waiting for Enter when standard input
// is a console or terminal; otherwise one byte of standard input. kEndOfInput
// when standard input has ended. `prompt`, when given, is shown once the key
// will be taken without echo. A key that arrives as several codes (cursor,
// function and Alt keys) counts as one key press: its first code is returned.
int read_key(const char* prompt = nullptr);

// Empties the console window; does nothing when standard output is not a console.
void clear_screen();

// Asks for a key press and waits for it, like the Windows command interpreter's
// PAUSE; at the end of standard input it goes on at once.
void pause_for_key();

// One line of standard input without its line end (LF or CR LF); nullopt when
// standard input has ended before any character of a line.
std::optional<std::string> read_line();

// `folder`, the path separator, then `name`.
std::string join_path(std::string_view folder, std::string_view name);

// True when both names lead to one existing file (also through links or other spellings).
bool same_file(const std::string& a, const std::string& b);

// Files to remove should the program be ended by Ctrl+C, SIGINT, SIGTERM or
// SIGHUP, or by the closing of its console window: temporary outputs that
// would otherwise linger. The program then ends as the signal would have
// ended it. remove_if_interrupted returns a ticket for keep_if_interrupted,
// which forgets the name again (once the file is renamed or removed).
int remove_if_interrupted(const std::string& name);
void keep_if_interrupted(int ticket);

}  // namespace zv
