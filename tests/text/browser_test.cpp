// A page made from EUC text, opened by a real browser: headless Chromium shows
// the Japanese characters the game text holds, and draws them in a Japanese font.
#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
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

bool have_program(const char* name) {
  return std::system(("command -v "s + name + " >/dev/null 2>&1").c_str()) == 0;
}

const std::string kShown = "ゾルバンの世界へようこそ、カタカナ。漢字：東京";

// The page zvtext writes for a game text holding kShown, with colour codes, a
// prompt and a dropped byte around it.
std::filesystem::path make_page(const zvtest::TempDir& dir) {
  const std::string euc = utf8_to_euc(kShown);
  EXPECT_FALSE(euc.empty()) << "iconv lacks UTF-8 to EUC-JP";
  zvtest::write_text(dir / "msg.bin", "\x00H" "Z: "s + euc + "\x7F$R\x00Z!"s);
  zvtest::RunOptions run;
  run.cwd = dir.path();
  run.input = "\nmsg.bin\n ";
  EXPECT_EQ(zvtest::run_program("zvtext", run).status, 0);
  const auto page = dir / "msg new.htm";
  EXPECT_TRUE(std::filesystem::exists(page));
  return page;
}

// Runs headless Chromium on the page with `action` (--dump-dom, --print-to-pdf=...),
// standard output to `out`; its status, and its standard error in `err`.
int run_chromium(const std::string& chromium, const zvtest::TempDir& dir,
                 const std::filesystem::path& page, const std::string& action,
                 const std::filesystem::path& out, std::string& err) {
  const auto profile = dir / "profile";
  std::filesystem::create_directories(profile);
  std::string command = "timeout 120 " + shell_quoted(chromium);
  if (geteuid() == 0) command += " --no-sandbox";
  command +=
      " --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking"
      " --disable-component-update --disable-sync --user-data-dir=" +
      shell_quoted(profile.string()) + " " + action + " " +
      shell_quoted("file://" + percent_encoded_path(page.string())) + " >" +
      shell_quoted(out.string()) + " 2>" + shell_quoted((dir / "err.txt").string());
  const int status = std::system(command.c_str());
  err = zvtest::read_text(dir / "err.txt");
  return status;
}

TEST(ZvtextInABrowser, ChromiumShowsTheJapaneseText) {
  const std::string chromium = find_chromium();
  if (chromium.empty()) {
    GTEST_SKIP() << "chromium is not installed (scripts/deps.sh installs it; CHROMIUM names another)";
  }
  zvtest::TempDir dir;
  const auto page = make_page(dir);
  std::string err;
  ASSERT_EQ(run_chromium(chromium, dir, page, "--dump-dom", dir / "dom.html", err), 0) << err;
  const std::string dom = zvtest::read_text(dir / "dom.html");

  EXPECT_EQ(body_text(dom), "Z: " + kShown + "\n!") << dom;
  EXPECT_NE(dom.find("<font color=\"6666FF\">"), std::string::npos) << dom;
}

// The DOM holds the characters even where no font can draw them; the printed
// page shows they are drawn: a Japanese font is embedded, and the text taken
// back out of the PDF is the Japanese text.
TEST(ZvtextInABrowser, ThePrintedPageDrawsTheJapaneseInAJapaneseFont) {
  const std::string chromium = find_chromium();
  if (chromium.empty()) {
    GTEST_SKIP() << "chromium is not installed (scripts/deps.sh installs it; CHROMIUM names another)";
  }
  if (!have_program("pdffonts") || !have_program("pdftotext")) {
    GTEST_SKIP() << "poppler-utils is not installed (scripts/deps.sh installs it)";
  }
  zvtest::TempDir dir;
  const auto page = make_page(dir);
  const auto pdf = dir / "page.pdf";
  std::string err;
  const std::string print = "--no-pdf-header-footer --print-to-pdf=" + shell_quoted(pdf.string());
  ASSERT_EQ(run_chromium(chromium, dir, page, print, dir / "print.txt", err), 0) << err;
  ASSERT_TRUE(std::filesystem::exists(pdf)) << err;

  const auto fonts = dir / "fonts.txt";
  const std::string list_fonts =
      "pdffonts " + shell_quoted(pdf.string()) + " >" + shell_quoted(fonts.string());
  ASSERT_EQ(std::system(list_fonts.c_str()), 0);
  // One line per font: name, type, encoding, then "yes" or "no" for embedded.
  bool japanese_font_embedded = false;
  std::istringstream lines(zvtest::read_text(fonts));
  for (std::string line; std::getline(lines, line);) {
    const bool japanese = line.find("IPA") != std::string::npos || line.find("CJK") != std::string::npos;
    if (japanese && line.find(" yes ") != std::string::npos) japanese_font_embedded = true;
  }
  EXPECT_TRUE(japanese_font_embedded)
      << "no Japanese font (IPA or Noto CJK; scripts/deps.sh installs fonts-ipafont-gothic) is embedded:\n"
      << zvtest::read_text(fonts);

  const auto text = dir / "text.txt";
  const std::string take_text =
      "pdftotext -enc UTF-8 " + shell_quoted(pdf.string()) + " " + shell_quoted(text.string());
  ASSERT_EQ(std::system(take_text.c_str()), 0);
  EXPECT_NE(zvtest::read_text(text).find("Z: " + kShown), std::string::npos) << zvtest::read_text(text);
}

}  // namespace
