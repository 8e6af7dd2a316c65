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
  while ((olde = zv::open_given_input(filename)) == nullptr) {
    filename = zv::prompt_for_line(kProgram, "\nFile to open: ");
  }
}

// Asks until an output opens. A name typed at the prompt is used as typed
// (or without the quotes or blanks a drop added). The input itself is refused
// like a file that cannot be created.
void open_expanded_file(const std::string& input_name) {
  std::string filename = zv::derived_name(input_name, " expanded.bin");
  const auto open = [&input_name](const std::string& name) {
    return newe.open(name, {input_name});
  };
  while (!zv::open_as_given(filename, open)) {
    filename = zv::prompt_for_line(kProgram, "\ncouldn't open " + filename + "\nName output file: ");
  }
}

}  // namespace

int main(int argc, char** argv) {
  zv::answer_help_or_version(argc, argv, kProgram,
                             "Usage: zvunpack [packed file]\n"
                             "  or:  zvunpack --help | --version\n"
                             "Expands one packed file of Zorvan or Zorvan V2 into a file beside it:\n"
                             "the input's name cut at its first dot, then \" expanded.bin\"\n"
                             "(data.bin gives \"data expanded.bin\"). Without a name, or when the name\n"
                             "does not open, it asks for one. Further arguments are ignored.\n"
                             "\n"
                             "Exit status: 0 done; 5 the input is damaged (what could be decoded is\n"
                             "kept); 6 standard input ended at a prompt; 7 an output could not be\n"
                             "written.\n"
                             "\n"
                             "Example: zvunpack \"2e2540 ZV.bin\" writes \"2e2540 ZV expanded.bin\"\n");
  std::string input_name = argc > 1 ? argv[1] : "";
  open_packed_file(input_name);
  open_expanded_file(input_name);

  zv::FileSource in(olde);
  const zv::ExpandResult result = zv::Expand(in, newe.sink());
  std::fclose(olde);
  if (auto failure = newe.finish()) {
    // What reached the disk is only part of the output: it would pass for all of it.
    newe.remove_written();
    zv::exit_write_failed(kProgram, *failure);
  }

  if (result.truncated) {
    zv::report_failure(kProgram, input_name +
                                     " is damaged: it ends before the end its header gives; " +
                                     newe.name() + " keeps the " + std::to_string(result.written) +
                                     " bytes decoded before the end");
    return zv::status_after_output(kProgram, zv::kExitDamagedInput);
  }
  if (result.overstated) {
    zv::report_failure(kProgram, input_name + " is damaged: " + zv::overstated_reason(result.addies) + "; " +
                                     newe.name() + " keeps the " + std::to_string(result.written) +
                                     " bytes its items give");
    return zv::status_after_output(kProgram, zv::kExitDamagedInput);
  }
  return zv::status_after_output(kProgram, EXIT_SUCCESS);
}
