// zvtext's menu at a real terminal: each key acts at once, without Enter and
// without echo, the screen is cleared before every menu, and the terminal is
// left in line mode when the program ends.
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
      GTEST_SKIP() << "Wine gives a Windows program no console to press keys in: the key "
                      "reading and screen clearing of a real console cannot be tested under it";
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

TEST_F(TextAtATerminal, ReturnTransposesAndTheNameIsTypedInLineMode) {
  zvtest::write_text(dir / "talk.bin", "Hi");
  // Return as the terminal sends it (CR), then a name edited with a backspace.
  const auto r = run({{kMenuEnd, "\r"}, {"File to open: ", "talk.bix\x7f" "n\r"}, {kMenuEnd, " "}});
  expect_clean_end(r);
  EXPECT_NE(zvtest::read_text(dir / "talk new.htm").find("<body bgcolor=FFFFFF text=000000>Hi</body>"),
            std::string::npos);
  // The name is echoed while it is typed (the terminal rubs out the erased letter).
  EXPECT_EQ(r.screen, menu("dis", "en", "") + "\nFile to open: talk.bix\b \bn\n" +
                          "\ntransposing...  be patient\n\nFinished.\nTransposed text is in talk new.htm.\n\n" +
                          menu("dis", "en", ""));
}

}  // namespace
