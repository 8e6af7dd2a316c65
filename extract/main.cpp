// zvextract: pulls every packed file out of a ROM image of either game, as
// stored into "binaries" and expanded into "decompressed".
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dialogue.hpp"
#include "extraction.hpp"
#include "files.hpp"
#include "rom.hpp"

namespace {

constexpr const char* kProgram = "zvextract";

std::FILE* source = nullptr;  // the ROM image, open for the whole run

// Reports a refusal, waits for Enter and ends with the code as the status.
// Code 0 is no error and returns at once.
void erratta(int code) {
  if (code == 0) return;
  std::fflush(stdout);
  std::fputs(zv::extract::erratta_message(code).c_str(), stderr);
  std::fputs(zv::extract::kEnterPrompt, stderr);
  std::fflush(stderr);
  std::getchar();
  zv::end_program(kProgram, code);
}

// Asks until an image opens; `filename` ends as the name that opened.
void open_image(std::string& filename) {
  while ((source = zv::open_given_input(filename)) == nullptr) {
    filename = zv::prompt_for_line(kProgram, "\nFile to open: ");
  }
}

const zv::rom::Profile& identify_game() {
  std::rewind(source);
  erratta(zv::extract::byte_order_code(std::fgetc(source)));
  int game_byte = EOF;
  if (std::fseek(source, static_cast<long>(zv::rom::kGameByteOffset), SEEK_SET) == 0) game_byte = std::fgetc(source);
  erratta(zv::extract::game_code(game_byte));
  return zv::rom::profile_of(*zv::rom::game_of(game_byte));
}

}  // namespace

int main(int argc, char** argv) {
  zv::answer_help_or_version(argc, argv, kProgram,
                             "Usage: zvextract [ROM image]\n"
                             "  or:  zvextract --help | --version\n"
                             "Pulls every packed file out of a ROM image of Zorvan or Zorvan V2 (native\n"
                             "big-endian order) into two folders of the working folder, named after the\n"
                             "offset where the search for each began: \"binaries\" as stored\n"
                             "(2e2540 ZV.bin) and \"decompressed\" expanded (2e2540 ZV expanded.bin).\n"
                             "Without a name, or when the name does not open, it asks for one.\n"
                             "\n"
                             "Exit status: 0 done; 1 not a ROM image; 2 and 3 a byte-swapped image;\n"
                             "4 not a Zorvan image; 5 the image ends inside the walk; 6 standard input\n"
                             "ended at a prompt; 7 an output could not be written.\n"
                             "\n"
                             "Example: zvextract Zorvan.z64 (from the folder that is to hold both folders)\n");
  std::string filename = argc > 1 ? argv[1] : "";
  open_image(filename);
  const zv::rom::Profile& profile = identify_game();

  zv::rom::FileImage image(source);
  const int status = zv::extract::extract_region(image, filename, profile, kProgram, stdout);
  std::fclose(source);
  return zv::status_after_output(kProgram, status);
}
