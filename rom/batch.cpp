// zvrom unpack and zvrom pack: zvunpack's and zvpack's bytes for scripts,
// one file to -o OUT or several into -d DIR, without prompts or pauses.
#include <cerrno>
#include <filesystem>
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
#include "packers.hpp"
#include "parallel.hpp"
#include "report.hpp"

namespace zvrom {

namespace {

constexpr zv::OptionDef kUnpackOptions[] = {{"--output", "-o", true}, {"--dir", "-d", true}};
constexpr zv::OptionDef kPackOptions[] = {
    {"--output", "-o", true}, {"--dir", "-d", true}, {"--smallest", "", false}, {"--jobs", "-j", true}};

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

Outcome unpack_one(const Job& job, const std::vector<std::string>& inputs) {
  errno = 0;
  std::FILE* in = zv::open_input(job.input);
  if (in == nullptr) return {"", Failure{zv::kExitUnreadable, unreadable_message(job.input, errno)}};
  zv::OutputFile out;
  if (!out.open_replacing(job.output, inputs)) {
    if (in != nullptr) std::fclose(in);
    return {"", Failure{zv::kExitWriteFailed, out.open_failure()}};
  }
  zv::ExpandResult result;
  {
    zv::FileSource source(in);
    result = zv::Expand(source, out.sink());
  }
  std::fclose(in);
  if (result.truncated) {
    return {"", Failure{zv::kExitDamagedInput, job.input + " is damaged: it ends before the end its header gives; " +
                                                   job.output + " is not written"}};
  }
  if (auto failure = out.finish()) return {"", Failure{zv::kExitWriteFailed, *failure}};
  return {job.input + " -> " + job.output + ": " + hex(result.addies.expanded_size) + " bytes expanded\n", {}};
}

int run_unpack(const zv::ParsedArgs& args) {
  const std::vector<Job> jobs = plan_jobs(kUnpackCommand, args, " expanded.bin");
  const std::vector<std::string> inputs = args.positional();
  make_output_folder(args);
  std::vector<Outcome> outcomes;
  for (const Job& job : jobs) outcomes.push_back(unpack_one(job, inputs));
  return report_outcomes(outcomes);
}

int run_pack(const zv::ParsedArgs& args) {
  const std::vector<Job> jobs = plan_jobs(kPackCommand, args, " compress.bin");
  const std::vector<std::string> inputs = args.positional();
  const unsigned threads = jobs_option(kPackCommand, args);
  const bool smallest = args.has("--smallest");
  // Files side by side when there are several; the threads within a file otherwise.
  const unsigned per_file = std::max(1u, threads / static_cast<unsigned>(std::min<std::size_t>(jobs.size(), threads)));
  const zv::rom::Packer packer = smallest ? smallest_packer(per_file) : exact_packer(per_file);
  make_output_folder(args);

  std::vector<Outcome> outcomes(jobs.size());
  run_parallel(jobs.size(), threads, [&](std::size_t i) {
    try {
      const Bytes data = read_whole_file(jobs[i].input, 0xFFFFFFFFu, "a file to pack");
      const Bytes packed = packer(data);
      write_output(jobs[i].output, packed, inputs);
      outcomes[i].line = jobs[i].input + " -> " + jobs[i].output + ": " + hex(packed.size()) + " bytes packed from " +
                         hex(data.size()) + (smallest ? " (smallest)" : "") + "\n";
    } catch (const Failure& failure) {
      outcomes[i].failure = failure;
    } catch (const std::bad_alloc&) {
      outcomes[i].failure = Failure{zv::kExitWriteFailed, "not enough memory to pack " + jobs[i].input};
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
    "packed file that ends before its header says is refused (status 5) and its\n"
    "output is not written; the other files go on.\n"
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
