// zvtext driven through its standard input, as a user at a console or a script would.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "bytes.hpp"
#include "program.hpp"

using namespace std::string_literals;
using zvtest::read_text;
using zvtest::run_program;
using zvtest::TempDir;
using zvtest::write_text;

namespace {

// Runs in the test's own folder, so relative names in the input and the pages written both resolve
// there.
zvtest::RunResult zvtext(const TempDir& dir, std::optional<std::string> input) {
  zvtest::RunOptions options;
  options.cwd = dir.path();
  options.input = std::move(input);
  return run_program("zvtext", options);
}

// The menu as printed for a set of option bits: 1 is colour off, 2 is messages on, 8 is the jump.
// Each entry names what its key would do next, so menu(11) offers to enable colour, disable
// messages and untoggle the jump.
std::string menu(int options) {
  return "\nZorvan Text Transposer\n---------------------------\nReturn\ttranspose binary (.bin) "
         "file\n1\t"s +
         ((options & 1) != 0 ? "en" : "dis") + "able color in output\n2\t" +
         ((options & 2) != 0 ? "dis" : "en") + "able unhandled value messages\n3\t" +
         ((options & 8) != 0 ? "un" : "") +
         "toggle jump for compressed files\nSpacebar\tquit\n\n";
}

const std::string kOpen = "\nFile to open: ";
const std::string kTransposing = "\ntransposing...  be patient";

std::string finished(const std::string& page) {
  return "\n\nFinished.\nTransposed text is in " + page + ".\n\n";
}

// Ends with the prompt for another name, so refusals in a row are matched by joining these texts.
std::string couldnt_open(const std::string& page) {
  return "\ncouldn't open " + page + "\nName output file: ";
}

// The title is the page's name exactly as the program was given or made it, folders included. The
// jump option also changes the page's colours.
std::string page(const std::string& title, bool jump, const std::string& body) {
  return "<HTML lang=ja><HEAD><TITLE>" + title +
         "</TITLE>\n<META http-equiv=Content-Type content=\"text/html; charset=Shift_JIS\">\n"
         "</HEAD><body bgcolor=" +
         (jump ? "333388 text=FFFFFF>" : "FFFFFF text=000000>") + body + "</body></html>";
}

// Colour codes, a glyph, a prompt and a double-byte character.
const std::string kText = "Hi\x00H<&>\n#O$W\xA4\xA2"s;
// "#O" is the bytes 23 4F, which name the image, and "$W" becomes the prompt. The characters <&>
// go through unescaped, and A4 A2 is recoded to 82 A0.
const std::string kBody = "Hi<font color=6666FF><&>\n<img src=\"images/234F.png\">"
                          "\n<br soft> -Press A to Continue-\x82\xA0";
const std::string kBodyColourOff = "Hi<&>\n<img src=\"images/234F.png\">"
                                   "\n<br soft> -Press A to Continue-\x82\xA0";

TEST(ZvtextMenu, ReturnTransposesAndTheSpaceBarQuits) {
  TempDir dir;
  write_text(dir / "msg01.bin", kText);
  // The "\r" picks the transposition, the text up to "\n" is the file name, and the space answers
  // the menu that follows. The newline after a name is not taken as another Return.
  const auto r = zvtext(dir, "\rmsg01.bin\n ");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, menu(0) + kOpen + kTransposing + finished("msg01 new.htm") + menu(0));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_text(dir / "msg01 new.htm"), page("msg01 new.htm", false, kBody));
  EXPECT_EQ(read_text(dir / "msg01.bin"), kText);
}

TEST(ZvtextMenu, DigitsFlipTheirBitsAndEveryOtherKeyIsIgnored) {
  TempDir dir;
  // Ignored keys still print the menu again. The 3 flips its bit back, 11 - 8 = 3, and the space
  // quits before the last 2 is read, so no menu follows for it.
  const auto r = zvtext(dir, "1234x9\x1b\t3 2");
  EXPECT_EQ(r.status, 0);
  std::string expected = menu(0) + menu(1) + menu(3) + menu(11);
  for (int i = 0; i < 5; ++i) expected += menu(11);  // 4, x, 9, Escape, tab
  expected += menu(3);
  EXPECT_EQ(r.out, expected);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// At the menu, running out of input is a normal end with status 0, unlike at a file name prompt.
TEST(ZvtextMenu, EndOfInputEndsLikeTheSpaceBar) {
  TempDir dir;
  const auto piped = zvtext(dir, "2");
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out, menu(0) + menu(2));
  const auto none = zvtext(dir, std::nullopt);
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, menu(0));
}

TEST(ZvtextMenu, SeveralTranspositionsEachWithTheOptionsOfItsMoment) {
  TempDir dir;
  write_text(dir / "a.bin", kText);
  // The options go 0, 1, 3, then back through 1 to 0, since "21" flips both bits off. With both
  // bits set the page is named for the tags, not the colour. The last run writes "a new.htm" a
  // second time.
  const auto r = zvtext(dir, "\na.bin\n1\na.bin\n2\na.bin\n21\na.bin\n ");
  EXPECT_EQ(r.status, 0);
  const std::string one = kOpen + kTransposing;
  EXPECT_EQ(r.out, menu(0) + one + finished("a new.htm") + menu(0) + menu(1) + one +
                       finished("a -color.htm") + menu(1) + menu(3) + one +
                       finished("a -tags.htm") + menu(3) + menu(1) + menu(0) + one +
                       finished("a new.htm") + menu(0));
  EXPECT_EQ(read_text(dir / "a new.htm"), page("a new.htm", false, kBody));
  EXPECT_EQ(read_text(dir / "a -color.htm"), page("a -color.htm", false, kBodyColourOff));
  EXPECT_EQ(read_text(dir / "a -tags.htm"), page("a -tags.htm", false, kBodyColourOff));
}

TEST(ZvtextPage, AnExistingPageIsEmptiedAndRewritten) {
  TempDir dir;
  write_text(dir / "m.bin", "ok");
  // The old page is longer than the new one, so a tail of z would remain if the file were not
  // emptied first.
  write_text(dir / "m new.htm", std::string(5000, 'z'));
  const auto r = zvtext(dir, "\nm.bin\n ");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_text(dir / "m new.htm"), page("m new.htm", false, "ok"));
}

// With the jump on, the four bytes at offset 8 are a big-endian offset from the start of the file.
// In the first case 0x0C = 12 points just past the word. At 14 the text starts after "AB", leaving
// only the 0x00 code and "C". An offset at or past the end gives an empty body, and a file of 11
// bytes has no whole word and is converted from its start.
TEST(ZvtextPage, TheJumpWordChoosesWhereTheTextStarts) {
  struct Case {
    const char* what;
    std::string input;
    std::string body;
  };
  // The literal is split because "\x00C" would read C as a hex digit. The s suffix keeps the bytes
  // after the zero.
  const std::string text = "AB\x00" "C"s;  // an unhandled 0x00 code breaks the line when jumping
  const Case cases[] = {
      {"word 12: right after the word", "\x01\x02\x03\x04\x05\x06\x07\x08\x00\x00\x00\x0C"s + text,
       "AB<br>\nC"},
      {"word 0: the whole file", "head\x00\x00\x00\x00\x00\x00\x00\x00"s + text,
       "head<hr>\n<br soft><br>\nAB<br>\nC"},
      {"word 14: inside the text", "12345678\x00\x00\x00\x0E"s + text, "<br>\nC"},
      {"word at the end", "12345678\x00\x00\x00\x10"s + text, ""},
      {"word past the end", "12345678\x00\x01\x00\x00"s + text, ""},
      {"word of 2^31", "12345678\x80\x00\x00\x00"s + text, ""},
      {"word of all ones", "12345678\xFF\xFF\xFF\xFF"s + text, ""},
      {"no whole word: from the start", "12345678\x00\x00\x00"s, "12345678<hr>\n<br soft>"},
      {"empty file", "", ""},
  };
  for (const Case& c : cases) {
    // A new folder for each case, so a page left by the previous one cannot pass for this one's.
    TempDir dir;
    write_text(dir / "j.bin", c.input);
    const auto r = zvtext(dir, "3\nj.bin\n ");
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.out, menu(0) + menu(8) + kOpen + kTransposing + finished("j new.htm") + menu(8))
        << c.what;
    EXPECT_EQ(read_text(dir / "j new.htm"), page("j new.htm", true, c.body)) << c.what;
  }
}

TEST(ZvtextPage, WithoutTheJumpBitTheWholeFileIsConverted) {
  TempDir dir;
  // The same word 12 that would skip to "AB" under the jump is converted here as ordinary bytes.
  write_text(dir / "j.bin", "12345678\x00\x00\x00\x0C" "AB"s);
  const auto r = zvtext(dir, "\nj.bin\n ");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_text(dir / "j new.htm"), page("j new.htm", false, "12345678<hr>\n<br soft>\x0C" "AB"));
}

TEST(ZvtextPrompts, AnInputThatCannotBeOpenedIsAskedForAgain) {
  TempDir dir;
  std::filesystem::create_directory(dir / "folder.bin");
  write_text(dir / "msg.bin", "x");
  const auto r =
      zvtext(dir, "\nnope.bin\n\nfolder.bin\nmsg.bin\n ");
  EXPECT_EQ(r.status, 0);
  // One prompt for the first name and one more for each refusal: a missing file, an empty line and
  // a folder.
  EXPECT_EQ(r.out, menu(0) + kOpen + kOpen + kOpen + kOpen + kTransposing +
                       finished("msg new.htm") + menu(0));
  EXPECT_EQ(read_text(dir / "msg new.htm"), page("msg new.htm", false, "x"));
}

TEST(ZvtextPrompts, APageThatCannotBeCreatedIsNamedAgainAsTyped) {
  TempDir dir;
  // A folder under the page's default name makes its creation fail even when the tests run as
  // root.
  std::filesystem::create_directory(dir / "msg new.htm");
  write_text(dir / "msg.bin", "x");
  // The input itself is refused like a page that cannot be created.
  const auto r = zvtext(dir, "\nmsg.bin\nmsg.bin\n./msg.bin\nmy.page.txt\n ");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, menu(0) + kOpen + couldnt_open("msg new.htm") + couldnt_open("msg.bin") +
                       couldnt_open("./msg.bin") + kTransposing + finished("my.page.txt") +
                       menu(0));
  // The input must survive the refused attempts to use it as the page.
  EXPECT_EQ(read_text(dir / "msg.bin"), "x");
  EXPECT_EQ(read_text(dir / "my.page.txt"), page("my.page.txt", false, "x"));
}

TEST(ZvtextPrompts, NamesOfAnyLengthWork) {
  TempDir dir;
  std::string folder;
  // Six folders of 40 letters and a slash make 246 characters, so the input's name has 255 and the
  // page's 259, while each part stays short enough for common file systems.
  for (int i = 0; i < 6; ++i) folder += std::string(40, static_cast<char>('a' + i)) + "/";
  std::filesystem::create_directories(dir / folder);
  write_text(dir / (folder + "scene.bin"), "long");
  const auto r = zvtext(dir, "\n" + folder + "scene.bin\n ");
  EXPECT_EQ(r.status, 0);
  const std::string name = folder + "scene new.htm";
  EXPECT_EQ(r.out, menu(0) + kOpen + kTransposing + finished(name) + menu(0));
  EXPECT_EQ(read_text(dir / name), page(name, false, "long"));
}

TEST(ZvtextPrompts, EndOfInputAtAFilePromptEndsWithStatusSix) {
  TempDir dir;
  std::filesystem::create_directory(dir / "msg new.htm");
  write_text(dir / "msg.bin", "x");
  const std::string message = "\nzvtext: standard input ended while waiting for a file name\n";
  // The input ends after one refusal, so the second prompt is the last thing printed.
  const auto at_input = zvtext(dir, "\nnope.bin\n");
  EXPECT_EQ(at_input.status, 6);
  EXPECT_EQ(at_input.out, menu(0) + kOpen + kOpen);
  EXPECT_EQ(at_input.err, message);
  // Here the input file opens and the end comes at the prompt for the page's name instead.
  const auto at_page = zvtext(dir, "\nmsg.bin\n");
  EXPECT_EQ(at_page.status, 6);
  EXPECT_EQ(at_page.out, menu(0) + kOpen + couldnt_open("msg new.htm"));
  EXPECT_EQ(at_page.err, message);
}

TEST(ZvtextPrompts, AFailedWriteIsReportedAndNotAnnouncedAsFinished) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  TempDir dir;
  std::filesystem::create_directory(dir / "msg new.htm");
  write_text(dir / "msg.bin", "x");
  // On Linux /dev/full can be opened but writes to it fail for lack of space, so the failure comes
  // after the transposing message. Neither the finished message nor another menu follows, and the
  // space is left unused.
  const auto r = zvtext(dir, "\nmsg.bin\n/dev/full\n ");
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.out, menu(0) + kOpen + couldnt_open("msg new.htm") + kTransposing);
  // Finding the text at position 0 checks only how the message begins; what follows the colon is
  // left open.
  EXPECT_EQ(r.err.rfind("zvtext: could not write /dev/full: ", 0), 0u) << r.err;
}

}  // namespace
