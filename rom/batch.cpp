// zvrom unpack and zvrom pack: zvunpack's and zvpack's bytes for scripts,
// one file to -o OUT or several into -d DIR, without prompts or pauses.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "command.hpp"
#include "console.hpp"
#include "expand.hpp"
#include "files.hpp"
#include "image_file.hpp"
#include "io.hpp"
#include "names.hpp"
#include "output_file.hpp"
#include "packed_file.hpp"
#include "parallel.hpp"
#include "report.hpp"
#include "smallest_parse.hpp"

namespace zvrom {

namespace {

constexpr zv::OptionDef kUnpackOptions[] = {{"--output", "-o", true}, {"--dir", "-d", true}};
constexpr zv::OptionDef kPackOptions[] = {
    {"--output", "-o", true}, {"--dir", "-d", true}, {"--smallest", "", false}, {"--jobs", "-j", true}};

// A packed file's header counts its data in 32 bits.
constexpr std::uint64_t kLargestPackable = 0xFFFFFFFFu;

struct Job {
  std::string input;
  std::string output;
};

// The inputs and where each goes: -o OUT for one file, or DIR/<the name the
// classic program gives it> for each of several with -d DIR.
std::vector<Job> plan_jobs(const Command& command, const zv::ParsedArgs& args, std::string_view suffix) {
  const std::vector<std::string> inputs = args.positional();
  const std::optional<std::string> output = args.value("--output");
  const std::optional<std::string> dir = args.value("--dir");
  if (inputs.empty()) usage_error(command, "it needs at least one file");
  if (output && dir) usage_error(command, "-o and -d exclude each other");
  if (!output && !dir) usage_error(command, "give -o OUT for one file or -d DIR for several");
  if (output && inputs.size() > 1) usage_error(command, "-o names one output; use -d DIR for several files");

  std::vector<Job> jobs;
  if (output) return {{inputs[0], *output}};
  std::set<std::string> taken;
  for (const std::string& input : inputs) {
    const std::string file_name = std::filesystem::path(input).filename().string();
    Job job{input, zv::join_path(*dir, zv::derived_name(file_name, suffix))};
    if (!taken.insert(job.output).second) {
      usage_error(command, "two inputs would both be written to " + job.output);
    }
    jobs.push_back(std::move(job));
  }
  return jobs;
}

// The inputs of a batch, grouped by size, so that each output is compared
// only with the inputs it could be: one look-up per output instead of a
// comparison with every input (for hundreds of files that was hundreds of
// thousands of file-system calls). Inputs whose size the system cannot give
// (a pipe, a device) are compared with every output.
class InputFiles {
 public:
  explicit InputFiles(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      if (const std::optional<std::uintmax_t> size = size_of(name)) {
        by_size_[*size].push_back(name);
      } else {
        unsized_.push_back(name);
      }
    }
  }

  // Whether `output` leads to one of the inputs (by any spelling or link).
  bool holds(const std::string& output) const {
    for (const std::string& input : unsized_) {
      if (zv::same_file(output, input)) return true;
    }
    const std::optional<std::uintmax_t> size = size_of(output);
    if (!size) return false;
    const auto same_size = by_size_.find(*size);
    if (same_size == by_size_.end()) return false;
    return std::ranges::any_of(same_size->second, [&](const std::string& input) { return zv::same_file(output, input); });
  }

 private:
  static std::optional<std::uintmax_t> size_of(const std::string& name) {
    try {
      std::error_code error;
      const std::uintmax_t size = std::filesystem::file_size(name, error);
      if (error) return std::nullopt;
      return size;
    } catch (const std::exception&) {  // a name the system cannot convert names no file
      return std::nullopt;
    }
  }

  std::map<std::uintmax_t, std::vector<std::string>> by_size_;
  std::vector<std::string> unsized_;
};

// The message of an output refused because it leads to an input.
Failure input_as_output(const std::string& output) {
  return {zv::kExitWriteFailed, zv::write_failure(output, "it is an input of this run, which is left as it is")};
}

// Creates -d DIR when it is missing, once the command line is known to be right.
void make_output_folder(const zv::ParsedArgs& args) {
  const std::optional<std::string> dir = args.value("--dir");
  if (!dir) return;
  std::error_code error;
  std::filesystem::create_directories(*dir, error);
  if (error) fail(zv::kExitWriteFailed, "could not create folder " + *dir + ": " + error.message());
}

struct Outcome {
  std::string line;  // for standard output, on success
  std::optional<Failure> failure;
};

// Reports every file's outcome in the order given; the status is the first failure's.
int report_outcomes(const std::vector<Outcome>& outcomes) {
  int status = 0;
  for (const Outcome& outcome : outcomes) {
    if (outcome.failure) {
      const int failed = report(*outcome.failure);
      if (status == 0) status = failed;
    } else {
      print(outcome.line);
    }
  }
  return status;
}

Outcome unpack_one(const Job& job, const InputFiles& inputs) {
  errno = 0;
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(zv::open_input(job.input), &std::fclose);
  if (in == nullptr) return {"", Failure{zv::kExitUnreadable, unreadable_message(job.input, errno)}};
  const auto damaged = [&job](const std::string& reason) {
    return Outcome{"", Failure{zv::kExitDamagedInput, job.input + " is damaged: " + reason + "; " + job.output +
                                                          " is not written"}};
  };
  zv::CountingFileSource source(in.get());
  // A header that promises more than its stream can give is refused before
  // anything is made of it.
  if (const auto header = zv::peek_header(source); header && zv::overstates_expansion(*header)) {
    return damaged(zv::overstated_reason(*header, true));
  }
  if (inputs.holds(job.output)) return {"", input_as_output(job.output)};
  zv::OutputFile out;
  if (!out.open_replacing(job.output)) return {"", Failure{zv::kExitWriteFailed, out.open_failure()}};
  const zv::ExpandResult result = zv::Expand(source, out.sink());
  if (result.truncated) return damaged("it ends before the end its header gives");
  // After a failed write the rest of the input need not be read to its end.
  if (!out.sink().failed()) {
    if (auto fault = zv::packed_size_fault(result.addies, source.length(), true)) return damaged(*fault);
  }
  if (auto failure = out.finish()) return {"", Failure{zv::kExitWriteFailed, *failure}};
  return {job.input + " -> " + job.output + ": " + hex(result.addies.expanded_size) + " bytes expanded\n", {}};
}

int run_unpack(const zv::ParsedArgs& args) {
  const std::vector<Job> jobs = plan_jobs(kUnpackCommand, args, " expanded.bin");
  const InputFiles inputs(args.positional());
  make_output_folder(args);
  std::vector<Outcome> outcomes;
  for (const Job& job : jobs) outcomes.push_back(unpack_one(job, inputs));
  return report_outcomes(outcomes);
}

// An open file read to its end in blocks, counting what it gives: the file
// may be a pipe, or may not hold the size the file system gave. Stops once it
// has given more than a packed file's header can count.
class CountingSource final : public zv::Source {
 public:
  explicit CountingSource(std::FILE* file) : file_(file), block_(std::size_t{1} << 16) {}

  std::uint64_t count() const { return count_; }
  bool too_large() const { return count_ > kLargestPackable; }
  bool failed() const { return std::ferror(file_) != 0; }
  int error() const { return error_; }

 private:
  bool refill() override {
    if (too_large()) return false;
    errno = 0;
    const std::size_t got = std::fread(block_.data(), 1, block_.size(), file_);
    if (got == 0) {
      if (std::ferror(file_) != 0) error_ = errno;
      return false;
    }
    count_ += got;
    next_ = block_.data();
    end_ = block_.data() + got;
    return true;
  }

  std::FILE* file_;
  std::vector<std::uint8_t> block_;
  std::uint64_t count_ = 0;
  int error_ = 0;
};

// Packs the file that `data` reads into `out` and returns the complete
// header, whose words the caller puts over the provisional ones at the start.
zv::PackedHeader pack_into(CountingSource& data, zv::Sink& out, const Job& job, const zv::Parser& parser) {
  zv::PackedHeader header = zv::write_packed(data, 0, out, parser).header;
  if (data.failed()) fail(zv::kExitUnreadable, unreadable_message(job.input, data.error()));
  if (data.too_large()) {
    fail(zv::kExitDamagedInput,
         job.input + " is larger than a file to pack can be (" + hex(kLargestPackable) + " bytes)");
  }
  header.expanded_size = static_cast<std::uint32_t>(data.count());
  return header;
}

// The file is read, packed and written at once, so that memory stays the same
// whatever its size; the header is completed at the end. A device or a pipe
// cannot go back to its start: its packed file is made in memory first.
zv::PackedHeader pack_one(const Job& job, const zv::Parser& parser, const InputFiles& inputs) {
  errno = 0;
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(zv::open_input(job.input), &std::fclose);
  if (in == nullptr) fail(zv::kExitUnreadable, unreadable_message(job.input, errno));
  if (inputs.holds(job.output)) throw input_as_output(job.output);
  zv::OutputFile out;
  if (!out.open_replacing(job.output)) fail(zv::kExitWriteFailed, out.open_failure());
  CountingSource data(in.get());
  std::array<std::uint8_t, zv::kHeaderSize> words{};
  zv::PackedHeader header;
  if (out.replaces()) {
    header = pack_into(data, out.sink(), job, parser);
    header.write(words.data());
    out.overwrite(0, words);
  } else {
    Bytes packed;
    {
      zv::VectorSink memory(packed);
      header = pack_into(data, memory, job, parser);
    }
    header.write(packed.data());
    out.sink().write(packed);
  }
  if (auto failure = out.finish()) fail(zv::kExitWriteFailed, *failure);
  return header;
}

int run_pack(const zv::ParsedArgs& args) {
  const std::vector<Job> jobs = plan_jobs(kPackCommand, args, " compress.bin");
  const InputFiles inputs(args.positional());
  const unsigned threads = jobs_option(kPackCommand, args);
  const bool smallest = args.has("--smallest");
  const unsigned per_file = threads_per_file(jobs.size(), threads);
  const zv::Parser parser = smallest ? zv::smallest_parser({.threads = per_file}) : zv::greedy_parser(per_file);
  make_output_folder(args);

  std::vector<Outcome> outcomes(jobs.size());
  run_parallel(jobs.size(), threads, [&](std::size_t i) {
    try {
      const Job& job = jobs[i];
      const zv::PackedHeader packed = pack_one(job, parser, inputs);
      outcomes[i].line = job.input + " -> " + job.output + ": " + hex(packed.packed_size) + " bytes packed from " +
                         hex(packed.expanded_size) + (smallest ? " (smallest)" : "") + "\n";
    } catch (const Failure& failure) {
      outcomes[i].failure = failure;
    } catch (const std::bad_alloc&) {
      outcomes[i].failure = Failure{zv::kExitNoMemory, "not enough memory to pack " + jobs[i].input};
    }
  });
  return report_outcomes(outcomes);
}

}  // namespace

const Command kUnpackCommand{
    "unpack",
    "expand packed files, as zvunpack does",
    "usage: zvrom unpack PACKED -o OUT\n"
    "       zvrom unpack PACKED... -d DIR\n"
    "\n"
    "Expands each packed file into exactly the bytes zvunpack writes. With -d,\n"
    "each output is named as zvunpack names it (the input's name cut at its first\n"
    "dot, then \" expanded.bin\") inside DIR, which is created when missing. A\n"
    "packed file that its header does not describe (it ends before its header\n"
    "says, its packed_size is larger than the file, or its expanded_size more than\n"
    "its stream can give) is refused (status 5) and its output is not written; the\n"
    "other files go on.\n"
    "\n"
    "  -o, --output OUT  the output of the one input\n"
    "  -d, --dir DIR     the folder for the outputs of several inputs\n",
    kUnpackOptions,
    run_unpack,
};

const Command kPackCommand{
    "pack",
    "pack files, as zvpack does (or smaller, with --smallest)",
    "usage: zvrom pack FILE -o OUT [--smallest] [-j N]\n"
    "       zvrom pack FILE... -d DIR [--smallest] [-j N]\n"
    "\n"
    "Packs each file into exactly the bytes zvpack writes, or with --smallest into\n"
    "the smallest packed file the format allows. With -d, each output is named as\n"
    "zvpack names it (the input's name cut at its first dot, then \" compress.bin\")\n"
    "inside DIR, which is created when missing.\n"
    "\n"
    "  -o, --output OUT  the output of the one input\n"
    "  -d, --dir DIR     the folder for the outputs of several inputs\n"
    "  --smallest        the smallest-output packer instead of zvpack's encoder\n"
    "  -j, --jobs N      threads (default: the number of processors); the bytes\n"
    "                    never depend on it\n",
    kPackOptions,
    run_pack,
};

}  // namespace zvrom
