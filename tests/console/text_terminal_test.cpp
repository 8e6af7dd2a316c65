// zvtext's menu at a real terminal, byte for byte: no key is echoed, the screen
// is cleared before every menu, and the terminal is left in line mode at the end.
// (tests/text/terminal_test.cpp drives the same menu through tmux, Return included.)
#include <gtest/gtest.h>

#include <string>

#include "bytes.hpp"
#include "program.hpp"
#include "terminal.hpp"

namespace {

const std::string kClear = "\x1b[H\x1b[2J\x1b[3J";
const std::string kMenuEnd = "Spacebar\tquit\n\n";

std::string menu(const std::string& colour, const std::string& messages, const std::string& jump) {
  return kClear + "\nZorvan Text Transposer\n---------------------------\nReturn\ttranspose binary (.bin) file\n1\t" +
         colour + "able color in output\n2\t" + messages + "able unhandled value messages\n3\t" + jump +
         "toggle jump for compressed files\n" + kMenuEnd;
}

class TextAtATerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (zvtest::under_windows()) {
      GTEST_SKIP() << "under Wine a console program sees a terminal through Wine's own console, "
                    "which redraws the screen in its own bytes: the menu's exact screen is "
                    "checked against the Linux build only";
    }
  }
  zvtest::TerminalResult run(const std::vector<zvtest::TerminalStep>& steps) {
    return zvtest::run_in_terminal("zvtext", {.cwd = dir.path()}, steps);
  }
  static void expect_clean_end(const zvtest::TerminalResult& r) {
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.timed_out);
    EXPECT_TRUE(r.steps_done);
    EXPECT_TRUE(r.left_line_mode);
    EXPECT_EQ(r.err, "");
  }
  zvtest::TempDir dir;
};

TEST_F(TextAtATerminal, DigitsFlipOptionsAtOnceAndTheSpaceBarEnds) {
  const auto r = run({{kMenuEnd, "1"}, {kMenuEnd, "3"}, {kMenuEnd, "x"}, {kMenuEnd, " "}});
  expect_clean_end(r);
  // No key is echoed: the screen holds the four menus and nothing else.
  EXPECT_EQ(r.screen, menu("dis", "en", "") + menu("en", "en", "") + menu("en", "en", "un") +
                          menu("en", "en", "un"));
}

}  // namespace
