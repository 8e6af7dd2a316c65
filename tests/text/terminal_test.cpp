// zvtext in a real terminal: tmux runs it, keys go in one at a time, the screen is read back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "bytes.hpp"
#include "program.hpp"

using namespace std::string_literals;

namespace {

using zvtest::shell_quoted;

// Collects the command's standard output until end of file. If popen fails the result is empty, as
// for a command that prints nothing.
std::string output_of(const std::string& command) {
  std::string out;
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    pclose(pipe);
  }
  return out;
}

// One tmux server of its own, so that no other session on the machine is touched.
class Tmux {
 public:
  Tmux() : socket_("zvtext-test-" + std::to_string(getpid())) {}
  ~Tmux() { run("kill-server"); }
  // A copy would share the socket, and the first one destroyed would kill the server under the
  // other.
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // The arguments join a shell line as they stand, so the caller must quote what needs it; 0 means
  // that tmux succeeded.
  int run(const std::string& args) const {
    return std::system(("tmux -L " + socket_ + " " + args + " >/dev/null 2>&1").c_str());
  }
  std::string screen() const {
    return output_of("tmux -L " + socket_ + " capture-pane -p -t zv 2>/dev/null");
  }
  bool session_alive() const { return run("has-session -t zv") == 0; }

 private:
  std::string socket_;
};

// Checks every 50 ms for up to 20 seconds, then once more, so that a change during the last sleep
// still counts.
bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

// The search resumes one character after each match begins, so overlapping matches count: "aa"
// occurs twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& word) {
  std::size_t count = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    ++count;
  }
  return count;
}

TEST(ZvtextInATerminal, KeysActWithoutEnterAndReturnWritesThePage) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "tmux is not installed (scripts/deps.sh installs it)";
  }
  if (zvtest::under_windows()) {
    GTEST_SKIP() << "Wine's console on a terminal is no Windows console: it reads a key's escape "
                    "sequence as it arrives (Delete may come as several keys) and draws the screen its own way";
  }
  zvtest::TempDir dir;
  // Bytes 8 to 11 hold 12, so with the jump on, conversion starts at "Hi" and the digits never
  // reach the page.
  zvtest::write_text(dir / "msg.bin", "12345678\x00\x00\x00\x0C" "Hi\x00H!"s);
  Tmux tmux;
  const char* runner = std::getenv("ZV_RUNNER");
  std::string command = zvtest::program_path("zvtext");
  if (runner != nullptr && *runner != '\0') command = std::string(runner) + " " + command;
  // The session lasts only as long as the command, which the last check relies on. Its working
  // directory lets the bare name msg.bin be found.
  ASSERT_EQ(tmux.run("new-session -d -s zv -x 100 -y 40 -c " + shell_quoted(dir.path().string()) + " " +
                     shell_quoted(command)),
            0);
  ASSERT_TRUE(eventually([&] { return tmux.screen().find("Spacebar") != std::string::npos; }))
      << tmux.screen();
  EXPECT_NE(tmux.screen().find("disable color in output"), std::string::npos);

  tmux.run("send-keys -t zv 1");
  ASSERT_TRUE(eventually([&] { return tmux.screen().find("enable color") != std::string::npos; }))
      << tmux.screen();
  tmux.run("send-keys -t zv 3");
  // The menu says "toggle jump" while the option is off, so only the longer word shows that the
  // key has acted.
  ASSERT_TRUE(eventually([&] { return tmux.screen().find("untoggle jump") != std::string::npos; }))
      << tmux.screen();
  // Delete sends ESC [ 3 ~: one ignored key, not a press of 3.
  tmux.run("send-keys -t zv DC");
  tmux.run("send-keys -t zv 2");
  // Keys are read in order, so once 2 shows its effect Delete has been dealt with too. Had its 3
  // counted as a key, the jump would be off again.
  ASSERT_TRUE(eventually([&] { return tmux.screen().find("disable unhandled") != std::string::npos; }))
      << tmux.screen();
  const std::string menu = tmux.screen();
  EXPECT_NE(menu.find("untoggle jump"), std::string::npos) << menu;
  EXPECT_NE(menu.find("enable color"), std::string::npos) << menu;
  EXPECT_EQ(occurrences(menu, "Zorvan Text Transposer"), 1u) << "the screen is cleared:\n" << menu;

  tmux.run("send-keys -t zv Enter");
  ASSERT_TRUE(eventually([&] { return tmux.screen().find("File to open:") != std::string::npos; }))
      << tmux.screen();
  tmux.run("send-keys -t zv -l msg.bin");
  tmux.run("send-keys -t zv Enter");
  const auto page = dir / "msg -tags.htm";
  // The page exists from the moment it is opened, before its text is complete. The menu returns,
  // with "Finished" cleared away, only after the page is closed.
  ASSERT_TRUE(eventually([&] {
    return std::filesystem::exists(page) && tmux.screen().find("Finished") == std::string::npos &&
           tmux.screen().find("Spacebar") != std::string::npos;
  })) << tmux.screen();
  // The colour code 00 H leaves no tag because key 1 turned colours off; the dark body comes from
  // the jump option.
  EXPECT_EQ(zvtest::read_text(page),
            "<HTML lang=ja><HEAD><TITLE>msg -tags.htm</TITLE>\n<META http-equiv=Content-Type "
            "content=\"text/html; charset=Shift_JIS\">\n</HEAD><body bgcolor=333388 "
            "text=FFFFFF>Hi!</body></html>");

  tmux.run("send-keys -t zv Space");
  EXPECT_TRUE(eventually([&] { return !tmux.session_alive(); })) << "the space bar ends zvtext";
}

}  // namespace
