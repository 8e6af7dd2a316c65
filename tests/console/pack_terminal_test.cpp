// zvpack's closing pause at a real terminal: one key, without Enter and without
// echo, ends the run, and the terminal is left in line mode.
#include <gtest/gtest.h>

#include <string>

#include "bytes.hpp"
#include "program.hpp"
#include "terminal.hpp"

namespace {

const std::string kPause = "Press any key to continue . . . ";

TEST(PackAtATerminal, OneKeyEndsThePauseWithoutEcho) {
  if (zvtest::under_windows()) {
    GTEST_SKIP() << "under Wine a console program sees a terminal through Wine's own console, "
                    "which redraws the screen in its own bytes: the pause's exact screen is "
                    "checked against the Linux build only";
  }
  zvtest::TempDir dir;
  zvtest::write_text(dir / "abc.bin", "ABC");
  const auto r = zvtest::run_in_terminal("zvpack", {.args = {"abc.bin"}, .cwd = dir.path()},
                                         {{kPause, "k"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.timed_out);
  EXPECT_TRUE(r.steps_done);
  EXPECT_TRUE(r.left_line_mode);
  const std::string end = "Have a nice day ;*)\n" + kPause + "\n";
  ASSERT_GE(r.screen.size(), end.size());
  EXPECT_EQ(r.screen.substr(r.screen.size() - end.size()), end);  // the key is not echoed
  EXPECT_EQ(zvtest::to_hex(zvtest::read_file(dir / "abc compress.bin")),
            "00 00 00 10 00 00 00 08 00 00 00 03 07 41 42 43");
}

}  // namespace
