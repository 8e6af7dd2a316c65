// zvunpack: expands one packed file into "<name> expanded.bin" beside it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dialogue.hpp"
#include "expand.hpp"
#include "files.hpp"
#include "io.hpp"
#include "names.hpp"

namespace {

constexpr const char* kProgram = "zvunpack";

std::FILE* olde = nullptr;  // the packed file
std::FILE* newe = nullptr;  // the expanded output

// Asks until a file opens; `filename` ends as the name that opened.
void open_packed_file(std::string& filename) {
  while ((olde = zv::open_input(filename)) == nullptr) {
    filename = zv::prompt_for_line(kProgram, "\nFile to open: ");
  }
}

// Asks until an output opens. A name typed at the prompt is used as typed.
std::string open_expanded_file(const std::string& input_name) {
  std::string filename = zv::derived_name(input_name, " expanded.bin");
  while ((newe = zv::open_output(filename, input_name)) == nullptr) {
    const std::string prompt = "\ncouldn't open " + filename + "\nName output file: ";
    filename = zv::prompt_for_line(kProgram, prompt.c_str());
  }
  return filename;
}

}  // namespace

int main(int argc, char** argv) {
  std::string input_name = argc > 1 ? argv[1] : "";
  open_packed_file(input_name);
  const std::string output_name = open_expanded_file(input_name);

  zv::ExpandResult result;
  {
    zv::FileSource in(olde);
    zv::FileSink out(newe);
    result = zv::Expand(in, out);
    if (!out.flush()) zv::exit_write_failed(kProgram, output_name);
  }
  std::fclose(olde);
  zv::close_output_or_exit(kProgram, newe, output_name);

  if (result.truncated) {
    std::fprintf(stderr,
                 "%s: %s is damaged: it ends before the end its header gives; %s keeps what "
                 "was decoded\n",
                 kProgram, input_name.c_str(), output_name.c_str());
    return zv::kExitDamagedInput;
  }
  return EXIT_SUCCESS;
}
