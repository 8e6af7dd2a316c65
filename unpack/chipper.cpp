// zvunpack: expands one packed file into "<name> expanded.bin" beside it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dialogue.hpp"
#include "expand.hpp"
#include "files.hpp"
#include "io.hpp"
#include "names.hpp"
#include "output_file.hpp"

namespace {

constexpr const char* kProgram = "zvunpack";

std::FILE* olde = nullptr;  // the packed file
zv::OutputFile newe;        // the expanded output

// Asks until a file opens; `filename` ends as the name that opened.
void open_packed_file(std::string& filename) {
  while ((olde = zv::open_input(filename)) == nullptr) {
    filename = zv::prompt_for_line(kProgram, "\nFile to open: ");
  }
}

// Asks until an output opens. A name typed at the prompt is used as typed.
// The input itself is refused like a file that cannot be created.
void open_expanded_file(const std::string& input_name) {
  std::string filename = zv::derived_name(input_name, " expanded.bin");
  while (!newe.open(filename, {input_name})) {
    filename = zv::prompt_for_line(kProgram, "\ncouldn't open " + filename + "\nName output file: ");
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string input_name = argc > 1 ? argv[1] : "";
  open_packed_file(input_name);
  open_expanded_file(input_name);

  zv::FileSource in(olde);
  const zv::ExpandResult result = zv::Expand(in, newe.sink());
  std::fclose(olde);
  if (auto failure = newe.finish()) zv::exit_write_failed(kProgram, *failure);

  if (result.truncated) {
    zv::report_failure(kProgram, input_name +
                                     " is damaged: it ends before the end its header gives; " +
                                     newe.name() + " keeps the " + std::to_string(result.written) +
                                     " bytes decoded before the end");
    return zv::kExitDamagedInput;
  }
  return EXIT_SUCCESS;
}
