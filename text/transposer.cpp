// zvtext: a menu of three options; every Return turns one game text file into
// a Shift_JIS HTML page beside it.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "console.hpp"
#include "dialogue.hpp"
#include "files.hpp"
#include "io.hpp"
#include "names.hpp"
#include "output_file.hpp"
#include "transpose.hpp"

namespace {

constexpr const char* kProgram = "zvtext";

constexpr int kReturnKey = 13;
constexpr int kEnterKey = 10;  // Enter as it arrives from a terminal or a pipe
constexpr int kSpaceBar = 32;

int options = 0;            // the option set, flipped only by the menu
std::FILE* olde = nullptr;  // the game text file, during one transposition

void write(zv::Sink& out, std::string_view text) {
  out.write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Asks until a file opens; returns the name that opened.
std::string open_game_text() {
  std::string filename;
  do {
    filename = zv::prompt_for_line(kProgram, "\nFile to open: ");
  } while ((olde = zv::open_given_input(filename)) == nullptr);
  return filename;
}

// Asks until the page opens. A name typed at the prompt is used as typed (or
// without the quotes or blanks a drop added).
void open_page(zv::OutputFile& newe, const std::string& input_name) {
  std::string filename = zv::page_name(input_name, options);
  const auto open = [&](const std::string& name) { return newe.open(name, {input_name}); };
  while (!zv::open_as_given(filename, open)) {
    filename = zv::prompt_for_line(kProgram, "\ncouldn't open " + filename + "\nName output file: ");
  }
}

// Moves `olde` to the position named by the big-endian word in bytes 8 to 11.
// A file too short to hold the word has no jump: it is converted from its start.
// The word counts as unsigned; a position past the end leaves nothing to convert.
void offset() {
  std::uint8_t word[4] = {};
  std::fseek(olde, 8, SEEK_SET);
  if (std::fread(word, 1, 4, olde) != 4) {
    std::fseek(olde, 0, SEEK_SET);
    return;
  }
  std::uint32_t buffy = 0;
  for (std::uint8_t b : word) buffy = (buffy << 8) + b;
  zv::seek_to(olde, buffy);
}

void write_page_head(zv::Sink& page, const std::string& title) {
  write(page, "<HTML lang=ja><HEAD><TITLE>");
  write(page, title);
  write(page, "</TITLE>\n");
  write(page, "<META http-equiv=Content-Type content=\"text/html; charset=Shift_JIS\">\n</HEAD>");
}

// One transposition: from the file name to the closed page.
void capture() {
  const std::string input_name = open_game_text();
  zv::OutputFile newe;  // the page
  open_page(newe, input_name);
  {
    zv::Sink& page = newe.sink();
    write_page_head(page, newe.name());
    std::rewind(olde);
    if ((options & zv::kJumpBit) != 0) {
      offset();
      write(page, "<body bgcolor=333388 text=FFFFFF>");
    } else {
      write(page, "<body bgcolor=FFFFFF text=000000>");
    }
    std::fputs("\ntransposing...  be patient", stdout);
    std::fflush(stdout);
    zv::FileSource text(olde);
    zv::transpose(text, page, options);
    write(page, "</body></html>");
  }
  std::fclose(olde);
  olde = nullptr;
  if (auto failure = newe.finish()) zv::exit_write_failed(kProgram, *failure);
  std::printf("\n\nFinished.\nTransposed text is in %s.\n\n", newe.name().c_str());
}

// The menu for the option set as it stands.
std::string menu() {
  char text[512];
  std::snprintf(
      text, sizeof text,
      "\nZorvan Text Transposer\n---------------------------\nReturn\ttranspose binary (.bin) "
      "file\n1\t%sable color in output\n2\t%sable unhandled value messages\n3\t%stoggle jump "
      "for compressed files\nSpacebar\tquit\n\n",
      (options & zv::kColourOffBit) != 0 ? "en" : "dis",
      (options & zv::kMessagesBit) != 0 ? "dis" : "en", (options & zv::kJumpBit) != 0 ? "un" : "");
  return text;
}

}  // namespace

// The command line is not read: only a first argument asking for help or the
// version is answered.
int main(int argc, char** argv) {
  zv::answer_help_or_version(argc, argv, kProgram,
                             "Usage: zvtext\n"
                             "  or:  zvtext --help | --version\n"
                             "Turns game text files of Zorvan and Zorvan V2 into Shift_JIS HTML pages.\n"
                             "It takes no file arguments: a menu sets three options (keys 1, 2 and 3),\n"
                             "Return asks for a file and writes its page beside it (msg.bin gives\n"
                             "\"msg new.htm\", \"msg -color.htm\" or \"msg -tags.htm\" by the options),\n"
                             "and the space bar quits.\n"
                             "\n"
                             "Exit status: 0 done; 6 standard input ended at a prompt; 7 a page could\n"
                             "not be written.\n"
                             "\n"
                             "Example: zvtext, then Return, msg.bin, Return and the space bar, writes \"msg new.htm\"\n");
  for (;;) {
    zv::clear_screen();
    switch (zv::read_key(menu().c_str())) {
      case kReturnKey:
      case kEnterKey: capture(); break;
      case '1': options ^= zv::kColourOffBit; break;
      case '2': options ^= zv::kMessagesBit; break;
      case '3': options ^= zv::kJumpBit; break;
      case kSpaceBar:
      case zv::kEndOfInput: return zv::status_after_output(kProgram, 0);
      default: break;
    }
  }
}
