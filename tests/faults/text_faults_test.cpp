// zvtext against what users feed it: each Return in the menu asks for a game
// text file and writes its page, so every fault is met after one Return.
#include <filesystem>
#include <string>
#include <vector>

#include "fault_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using zvtest::Bytes;

// Drives zvtext through its menu by scripted standard input: a Return, a file name and, where a
// case needs it, an output name. The tests then compare the exit status, the prompts or messages
// and the page on disk, and those that supply a text file check that it kept its bytes. Where the
// input ends matters: at a file name prompt it is an error with its own status, back in the menu
// it is a normal end.
const Bytes kText = zvtest::bytes_of("Hello $Pworld");
const std::string kEndAtPrompt = "\nzvtext: standard input ended while waiting for a file name\n";

// The size check must come first: with a tail longer than the text, the subtraction would wrap
// around and compare would throw std::out_of_range.
bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A page written from kText holds its converted body.
void expect_page(const fs::path& page) {
  const std::string html = zvtest::read_text(page);
  // `$P` in kText becomes `<p>` and a line break. Only this body is searched for, so the markup
  // around it is left open.
  EXPECT_NE(html.find("Hello <p>\nworld"), std::string::npos) << html;
}

class TextFaults : public zvtest::FaultTest {};

TEST_F(TextFaults, InputsThatCannotBeReadBringThePromptUntilInputEnds) {
  zvtest::write_file(dir / "msg.bin", kText);
  for (const std::string& name : make_unreadable_inputs("msg.bin", ".bin", kText)) {
    SCOPED_TRACE(name.substr(0, 40));
    // The first newline is the Return in the menu, the second ends the file name. Nothing is left
    // after that, so the prompt that follows the refused name meets the end of input.
    const auto r = run("zvtext", {}, "\n" + name + "\n", /*unprivileged=*/true);
    EXPECT_EQ(r.status, zvtest::kNoMoreInput);
    // Piped input is not echoed, so the two prompts stand directly one after the other. Only the
    // end is compared because the menu's own text comes before them.
    EXPECT_TRUE(ends_with(r.out, "\nFile to open: \nFile to open: ")) << r.out;
    EXPECT_EQ(r.err, kEndAtPrompt);
  }
  for (const char* page : {"folder new.htm", "vanished new.htm", "secret new.htm"}) {
    EXPECT_FALSE(fs::exists(dir / page)) << page;
  }
  EXPECT_TRUE(fs::is_empty(dir / "folder.bin"));
  EXPECT_EQ(zvtest::read_file(dir / "msg.bin"), kText);
  EXPECT_EQ(zvtest::read_file(dir / "secret.bin"), kText);
}

TEST_F(TextFaults, APageFolderWithoutWritePermissionBringsTheOutputPrompt) {
  const auto folder = read_only_folder_with("msg.bin", kText);
  const std::string prompt = "\ncouldn't open locked/msg new.htm\nName output file: ";
  const std::string too_long(5000, 'y');
  struct Case {
    std::string typed;
    int status;
    std::string out_tail;
    std::string err;
  };
  // The derived page in the locked folder cannot be created, so each run asks for an output name.
  // With nothing typed the run ends there; the name of 5000 characters is refused with a message
  // that repeats it in full; elsewhere.htm lands in the open working folder and finishes.
  const std::vector<Case> cases = {
      {"", zvtest::kNoMoreInput, prompt, kEndAtPrompt},
      {too_long + "\n", zvtest::kNoMoreInput,
       "\ncouldn't open " + too_long + "\nName output file: ", kEndAtPrompt},
      {"elsewhere.htm\n", 0, "Transposed text is in elsewhere.htm.\n\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.substr(0, 40));
    // The menu ends at the end of standard input after a transposition.
    const auto r = run("zvtext", {}, "\nlocked/msg.bin\n" + c.typed, /*unprivileged=*/true);
    // Input that ends at a name prompt gives kNoMoreInput; in the elsewhere.htm case it ends back
    // in the menu and gives 0.
    EXPECT_EQ(r.status, c.status);
    // The text may stand anywhere in the output, so what the menu prints after a finished page
    // does not matter.
    EXPECT_NE(r.out.find(c.out_tail), std::string::npos) << r.out;
    EXPECT_EQ(r.err, c.err);
  }
  expect_page(dir / "elsewhere.htm");
  EXPECT_EQ(zvtest::read_file(folder / "msg.bin"), kText);
  EXPECT_FALSE(fs::exists(folder / "msg new.htm"));
}

TEST_F(TextFaults, AFullDiskIsReportedAndNotAnnouncedAsFinished) {
  zvtest::write_file(dir / "msg.bin", kText);
  // The derived page name leads to /dev/full, which opens normally and then fails each write with
  // ENOSPC.
  fs::create_symlink("/dev/full", dir / "msg new.htm");
  const auto r = run("zvtext", {}, "\nmsg.bin\n");
  // The failed write itself must end the run: a return to the menu would meet the end of input and
  // give status 0.
  EXPECT_EQ(r.status, zvtest::kWriteFailed);
  EXPECT_EQ(r.err, "zvtext: could not write msg new.htm: No space left on device\n");
  EXPECT_EQ(r.out.find("Finished."), std::string::npos);
  EXPECT_EQ(zvtest::read_file(dir / "msg.bin"), kText);
}

TEST_F(TextFaults, TheEndOfInputAtTheFilePromptEndsTheProgram) {
  // A lone Return reaches the first file prompt with no input left, so this end is tested without
  // any refused name before it.
  const auto r = run("zvtext", {}, "\n");
  EXPECT_EQ(r.status, zvtest::kNoMoreInput);
  EXPECT_TRUE(ends_with(r.out, "\nFile to open: ")) << r.out;
  EXPECT_EQ(r.err, kEndAtPrompt);
}

TEST_F(TextFaults, PathsOfSeveralThousandCharactersWork) {
  const auto [folder, relative] = make_deep_folder();
  const std::string stem(200, 'z');
  zvtest::write_file(folder / (stem + ".bin"), kText);
  // The name typed after the Return has 15 * 201 + 204 = 3219 characters. The page's own name has
  // 208, below the Linux limit of 255.
  const auto r = run("zvtext", {}, "\n" + relative + stem + ".bin\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  expect_page(folder / (stem + " new.htm"));
  EXPECT_EQ(zvtest::read_file(folder / (stem + ".bin")), kText);
}

TEST_F(TextFaults, NamesWithSpacesDotsAndOtherScripts) {
  struct Case {
    std::string input;
    std::string page;
  };
  // The page name keeps what stands before the first dot that follows any leading dots and adds `
  // new.htm`, so `msg.v1.final.bin` gives `msg new.htm`. The last name is not valid UTF-8 and must
  // still arrive byte for byte.
  const std::vector<Case> cases = {
      {"my text file.bin", "my text file new.htm"},
      {"msg.v1.final.bin", "msg new.htm"},
      {"..hidden.bin", "..hidden new.htm"},
      {"テキスト ü.bin", "テキスト ü new.htm"},
      {"\xFF\xFE not utf-8.bin", "\xFF\xFE not utf-8 new.htm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    zvtest::write_file(dir / c.input, kText);
    const auto r = run("zvtext", {}, "\n" + c.input + "\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    expect_page(dir / c.page);
    EXPECT_EQ(zvtest::read_file(dir / c.input), kText);
  }
}

}  // namespace
