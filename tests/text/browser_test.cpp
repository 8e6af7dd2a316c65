// A page made from EUC text, opened by a real browser: headless Chromium shows
// the Japanese characters the game text holds.
#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bytes.hpp"
#include "program.hpp"

using namespace std::string_literals;

namespace {

using zvtest::shell_quoted;

std::string find_chromium() {
  if (const char* named = std::getenv("CHROMIUM"); named != nullptr && *named != '\0') return named;
  if (std::system("command -v chromium >/dev/null 2>&1") == 0) return "chromium";
  return "";
}

std::string utf8_to_euc(std::string text) {
  iconv_t cd = iconv_open("EUC-JP", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "";
  std::string out(text.size() * 2, '\0');
  char* in_ptr = text.data();
  char* out_ptr = out.data();
  std::size_t in_left = text.size();
  std::size_t out_left = out.size();
  const bool ok = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) != static_cast<std::size_t>(-1);
  iconv_close(cd);
  if (!ok) return "";
  out.resize(out.size() - out_left);
  return out;
}

std::string percent_encoded_path(const std::string& path) {
  std::string out;
  for (char c : path) out += c == ' ' ? "%20"s : std::string(1, c);
  return out;
}

// The text of the dumped body: tags removed, the characters left as they are.
std::string body_text(const std::string& dom) {
  const std::size_t open = dom.find("<body");
  const std::size_t close = dom.find("</body>");
  if (open == std::string::npos || close == std::string::npos) return "";
  std::string text;
  bool in_tag = false;
  for (std::size_t i = dom.find('>', open) + 1; i < close; ++i) {
    if (dom[i] == '<') in_tag = true;
    else if (dom[i] == '>') in_tag = false;
    else if (!in_tag) text += dom[i];
  }
  return text;
}

TEST(ZvtextInABrowser, ChromiumShowsTheJapaneseText) {
  const std::string chromium = find_chromium();
  if (chromium.empty()) {
    GTEST_SKIP() << "chromium is not installed (scripts/deps.sh installs it; CHROMIUM names another)";
  }
  const std::string shown = "ゾルバンの世界へようこそ、カタカナ。漢字：東京";
  const std::string euc = utf8_to_euc(shown);
  ASSERT_FALSE(euc.empty()) << "iconv lacks UTF-8 to EUC-JP";

  zvtest::TempDir dir;
  // Colour codes, a prompt and a dropped byte around the Japanese text.
  zvtest::write_text(dir / "msg.bin", "\x00H" "Z: "s + euc + "\x7F$R\x00Z!"s);
  zvtest::RunOptions run;
  run.cwd = dir.path();
  run.input = "\nmsg.bin\n ";
  ASSERT_EQ(zvtest::run_program("zvtext", run).status, 0);
  const auto page = dir / "msg new.htm";
  ASSERT_TRUE(std::filesystem::exists(page));

  const auto profile = dir / "profile";
  std::filesystem::create_directory(profile);
  std::string command = "timeout 120 " + shell_quoted(chromium);
  if (geteuid() == 0) command += " --no-sandbox";
  command +=
      " --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking"
      " --disable-component-update --disable-sync --user-data-dir=" +
      shell_quoted(profile.string()) + " --dump-dom " +
      shell_quoted("file://" + percent_encoded_path(page.string())) + " >" +
      shell_quoted((dir / "dom.html").string()) + " 2>" + shell_quoted((dir / "err.txt").string());
  const int status = std::system(command.c_str());
  const std::string dom = zvtest::read_text(dir / "dom.html");
  ASSERT_EQ(status, 0) << zvtest::read_text(dir / "err.txt");

  EXPECT_EQ(body_text(dom), "Z: " + shown + "\n!") << dom;
  EXPECT_NE(dom.find("<font color=\"6666FF\">"), std::string::npos) << dom;
}

}  // namespace
