// zvpack: packs one file into the games' packed format, as "<name> compress.bin"
// beside it or under the name given as the second argument.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "console.hpp"
#include "dialogue.hpp"
#include "files.hpp"
#include "filesize.hpp"
#include "format.hpp"
#include "io.hpp"
#include "names.hpp"
#include "output_file.hpp"
#include "packed_file.hpp"
#include "processors.hpp"

namespace {

constexpr const char* kProgram = "zvpack";

// Exactly `length` bytes of an open file; should the file hold fewer, the
// missing ones read as the end-of-file mark stored in a byte, 0xFF.
class ExactLengthSource final : public zv::Source {
 public:
  ExactLengthSource(std::FILE* file, std::uint32_t length) : file_(file), left_(length) {}

 private:
  bool refill() override {
    if (left_ == 0) return false;
    const std::size_t want = left_ < block_.size() ? left_ : block_.size();
    std::size_t got = file_ != nullptr ? std::fread(block_.data(), 1, want, file_) : 0;
    if (got == 0) {
      file_ = nullptr;  // ended early: the rest is the end-of-file mark
      std::memset(block_.data(), 0xFF, want);
      got = want;
    }
    left_ -= static_cast<std::uint32_t>(got);
    next_ = block_.data();
    end_ = block_.data() + got;
    return true;
  }

  std::FILE* file_;
  std::uint32_t left_;
  std::array<std::uint8_t, 1 << 16> block_{};
};

// Reports the failed write, waits for a key so that the message can be read
// before a console window closes, and ends with kExitWriteFailed.
[[noreturn]] void fail_to_write(const std::string& message) {
  zv::report_failure(kProgram, message);
  zv::pause_for_key();
  zv::end_program(kProgram, zv::kExitWriteFailed);
}

// Asks until an input opens; `filename` ends as the name that opened.
std::FILE* open_input_file(std::string& filename) {
  std::FILE* in = nullptr;
  while ((in = zv::open_given_input(filename)) == nullptr) {
    filename = zv::prompt_for_line(kProgram, "\nCompress what file? ");
  }
  return in;
}

// Asks until an output opens; a typed name is used as typed (or without the
// quotes or blanks a drop added). The input itself is refused like a file that
// cannot be created.
void open_output_file(zv::OutputFile& out, std::string filename, const std::string& input_name) {
  const auto open = [&](const std::string& name) { return out.open(name, {input_name}); };
  while (!zv::open_as_given(filename, open)) {
    filename = zv::prompt_for_line(kProgram, "\nWhere did you want it again? ");
  }
}

// Stores the final header over the provisional one.
void complete_header(zv::OutputFile& out, const zv::PackedHeader& header) {
  std::array<std::uint8_t, zv::kHeaderSize> words{};
  header.write(words.data());
  out.overwrite(0, words);
}

}  // namespace

int main(int argc, char** argv) {
  zv::keep_freed_memory();
  zv::answer_help_or_version(argc, argv, kProgram,
                             "Usage: zvpack [input [output]]\n"
                             "  or:  zvpack --help | --version\n"
                             "Packs one file into the packed format of Zorvan and Zorvan V2. The output\n"
                             "goes beside the input: its name cut at its first dot, then \" compress.bin\"\n"
                             "(data.bin gives \"data compress.bin\"), or the second argument as given.\n"
                             "Without a name, or when a name does not open, it asks for one. It waits\n"
                             "for a key before it ends.\n"
                             "\n"
                             "Exit status: 0 done; 1 no memory for the encoder; 5 the input is 4 GiB or\n"
                             "longer; 6 standard input ended at a prompt; 7 an output could not be written.\n"
                             "\n"
                             "Example: zvpack \"2e2540 ZV expanded.bin\" writes \"2e2540 ZV expanded compress.bin\"\n");
  std::string input_name = argc > 1 ? argv[1] : "";
  std::FILE* in = open_input_file(input_name);
  const std::uint64_t file_length = zv::filesize(in);
  if (file_length > zv::kLargestExpanded) {
    // expanded_size would hold the length modulo 4 GiB.
    zv::report_failure(kProgram, input_name + " is " + std::to_string(file_length) +
                                     " bytes long; a packed file holds at most " +
                                     std::to_string(zv::kLargestExpanded) + " (4 GiB - 1); nothing was written");
    zv::pause_for_key();
    return zv::kExitDamagedInput;
  }
  const auto length = static_cast<std::uint32_t>(file_length);

  zv::OutputFile out;
  open_output_file(out, argc > 2 ? argv[2] : zv::derived_name(input_name, " compress.bin"), input_name);

  std::fputs("\nCompressing.\nThis will take a while due to some crappy code...\n", stdout);
  std::fflush(stdout);

  zv::PackedFile packed;
  {
    ExactLengthSource data(in, length);
    try {
      // The processors there are: the bytes are the same for any number of threads.
      const unsigned threads = zv::greedy_threads(length, zv::usable_processors());
      packed = zv::write_packed(data, length, out.sink(), zv::greedy_parser(threads));
    } catch (const std::bad_alloc&) {
      (void)out.finish();
      std::fputs("\nhorrible memory allocation problem\naborting....", stderr);
      zv::pause_for_key();
      return zv::status_after_output(kProgram, EXIT_FAILURE);
    }
    if (!out.sink().flush()) fail_to_write(out.finish().value_or(""));
  }
  std::fclose(in);
  std::printf("\n%X of %X bytes compressed", packed.encoded_end - zv::kPrefill, length);
  std::fflush(stdout);

  complete_header(out, packed.header);
  if (auto failure = out.finish()) fail_to_write(*failure);

  std::fputs("\n\nRoswell that ends well.  Have a nice day ;*)\n", stdout);
  zv::pause_for_key();
  return zv::status_after_output(kProgram, EXIT_SUCCESS);
}
