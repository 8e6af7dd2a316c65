// zvscript build: the bytes scripts stand for, as they are or packed; one
// script into a named file, or many into a folder under zvextract's names.
#include <algorithm>
#include <array>
#include <atomic>
#include <new>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "command_line.hpp"
#include "commands.hpp"
#include "console.hpp"
#include "dialogue.hpp"
#include "files.hpp"
#include "format.hpp"
#include "io.hpp"
#include "packed_file.hpp"
#include "threads.hpp"
#include "script_table.hpp"
#include "text_script.hpp"

namespace zvscript {

const char* const kBuildHelp =
    "Usage: zvscript build SCRIPT -o FILE [--packed] [--table FILE.tbl]\n"
    "       zvscript build SCRIPT... -d FOLDER [--packed] [--table FILE.tbl]\n"
    "\n"
    "Writes the bytes that the script SCRIPT stands for to FILE. With -d, builds\n"
    "every SCRIPT (a folder: its files named ... script.txt), named as dump -d\n"
    "names them (2e2540 ZV script.txt), into FOLDER\n"
    "under zvextract's names: 2e2540 ZV expanded.bin, or 2e2540 ZV.bin with\n"
    "--packed, as zvrom insert takes them. Every error of every script is\n"
    "reported with its line and column, and then nothing is written.\n"
    "\n"
    "  -o, --output FILE   the file to write (its folder is created when missing)\n"
    "  -d, --dir FOLDER    the folder to write into (created when missing)\n"
    "  --packed            write the bytes as the games' packed file\n"
    "  --table FILE.tbl    characters of a table file (HEX=TEXT lines) before the built-in ones\n";

namespace {

constexpr zv::OptionDef kOptions[] = {
    {"--output", "-o", true},
    {"--dir", "-d", true},
    {"--packed", "", false},
    {"--table", "", true},
};

// The most errors shown in one run; the rest are counted.
constexpr std::size_t kErrorsShown = 100;

// The bytes scripts stand for are kept in memory between the check and the
// writing up to this many in all; the scripts past it are built again when
// they are written.
constexpr std::uint64_t kHeldBytes = std::uint64_t{256} << 20;

// Stops at the first read that yields nothing. That does not tell why the bytes ended, so
// build_command asks for a read failure and for a refused script afterwards.
void copy_out(zv::Source& bytes, zv::Sink& out) {
  std::array<std::uint8_t, 1 << 16> block{};
  for (std::size_t got; (got = bytes.read(block.data(), block.size())) > 0;) out.write(block.data(), got);
}

// The packed file of the bytes, its header completed once their number,
// `expanded_size()`, is known; returns the packed file's size.
template <class Size>
std::uint32_t pack_out(zv::Source& bytes, zv::OutputFile& out, Size expanded_size) {
  zv::PackedFile packed = zv::write_packed(bytes, 0, out.sink());
  packed.header.expanded_size = static_cast<std::uint32_t>(expanded_size());
  std::array<std::uint8_t, zv::kHeaderSize> words{};
  packed.header.write(words.data());
  out.overwrite(0, words);
  return packed.header.packed_size;
}

// The errors of the scripts, in order, the first kErrorsShown of them shown.
class ErrorReport {
 public:
  void add(const std::string& script, const std::vector<zv::ScriptError>& errors, std::uint64_t not_kept) {
    if (errors.empty()) return;
    ++scripts_;
    for (const zv::ScriptError& error : errors) {
      if (lines_.size() < kErrorsShown) {
        lines_.push_back(script + ":" + std::to_string(error.line) + ":" + std::to_string(error.column) + ": " +
                         error.message);
      } else {
        ++not_shown_;
      }
    }
    not_shown_ += not_kept;
  }

  bool empty() const { return lines_.empty(); }

  // Every error on a line of its own; `unwritten` ("out.bin is not written",
  // "nothing is written") closes the only one, or a last line of its own.
  void print(const std::string& unwritten) const {
    if (lines_.size() == 1 && not_shown_ == 0) {
      zv::report_failure(kProgram, lines_[0] + "; " + unwritten);
      return;
    }
    for (const std::string& line : lines_) zv::report_failure(kProgram, line);
    const std::uint64_t count = lines_.size() + not_shown_;
    std::string summary = std::to_string(count) + " errors in " + std::to_string(scripts_) +
                          (scripts_ == 1 ? " script" : " scripts");
    if (not_shown_ > 0) summary += " (the first " + std::to_string(kErrorsShown) + " shown)";
    zv::report_failure(kProgram, summary + "; " + unwritten);
  }

 private:
  std::vector<std::string> lines_;
  std::uint64_t not_shown_ = 0;
  std::uint64_t scripts_ = 0;
};

// Builds one script into `out`; the status, with any failure reported.
int build_into(const std::string& script_name, zv::OutputFile& out, bool packed, const zv::ScriptTable* table) {
  std::FILE* in = open_input_file(script_name);
  if (in == nullptr) return zv::kExitUnreadable;
  zv::FileSource script(in);
  zv::ScriptBuild bytes(script, table);
  std::uint32_t packed_size = 0;
  if (packed) {
    packed_size = pack_out(bytes, out, [&bytes] { return bytes.size(); });
  } else {
    copy_out(bytes, out.sink());
  }
  const bool unreadable = read_failed(in, script_name);
  std::fclose(in);
  if (unreadable) return zv::kExitUnreadable;
  ErrorReport errors;
  errors.add(script_name, bytes.errors(), bytes.errors_not_kept());
  if (!errors.empty()) {
    errors.print(out.name() + " is not written");
    return zv::kExitFoundWrong;
  }
  if (!finish_output(out)) return zv::kExitWriteFailed;
  std::printf("%s: %llu bytes from %s", out.name().c_str(), static_cast<unsigned long long>(bytes.size()),
              script_name.c_str());
  if (packed) std::printf(", packed into %lu bytes", static_cast<unsigned long>(packed_size));
  std::printf("\n");
  return 0;
}

// build SCRIPT -o FILE: the folders FILE lies in are made when missing, and
// removed again when FILE is not written.
int build_one(const std::string& script_name, const std::string& output, bool packed, const zv::ScriptTable* table) {
  const std::vector<std::filesystem::path> made = missing_folders(std::filesystem::path(output).parent_path());
  if (!make_folders(made)) return zv::kExitWriteFailed;
  int status = zv::kExitWriteFailed;
  {
    zv::OutputFile out;
    if (open_output_file(out, output, {script_name})) status = build_into(script_name, out, packed, table);
  }  // an output not finished is removed here, before its folders
  if (status != 0) remove_folders(made);
  return status;
}

// The bytes of a script kept in memory while the budget lasts; past it they
// are dropped, and the script is built again when it is written.
class HoldingSink final : public zv::Sink {
 public:
  HoldingSink(std::vector<std::uint8_t>& bytes, std::uint64_t budget) : bytes_(bytes), budget_(budget) {}
  ~HoldingSink() override { flush(); }
  bool held() const { return held_; }

 private:
  bool drain(const std::uint8_t* data, std::size_t count) override {
    if (held_ && bytes_.size() + count > budget_) {
      held_ = false;
      bytes_.clear();
      bytes_.shrink_to_fit();
    }
    if (held_) {
      try {
        bytes_.insert(bytes_.end(), data, data + count);
      } catch (const std::bad_alloc&) {  // not held, then: the script is built again when written
        held_ = false;
        bytes_.clear();
        bytes_.shrink_to_fit();
      }
    }
    return true;
  }
  std::vector<std::uint8_t>& bytes_;
  std::uint64_t budget_;
  bool held_ = true;
};

// The name zvextract gives the file a script dumped by dump -d stands for:
// "2e2540 ZV script.txt" (or "2e2540 ZV expanded script.txt", dump's name
// beside an expanded file) gives "2e2540 ZV expanded.bin", or with `packed`
// "2e2540 ZV.bin"; empty for a script named otherwise.
std::string output_name_of(const std::string& script, bool packed) {
  std::string base = std::filesystem::path(script).filename().string();
  constexpr std::string_view kScript = " script.txt";
  constexpr std::string_view kExpanded = " expanded";
  if (!base.ends_with(kScript)) return "";
  base.resize(base.size() - kScript.size());
  if (base.ends_with(kExpanded)) base.resize(base.size() - kExpanded.size());
  const std::size_t blank = base.find(' ');
  if (blank == 0 || blank == std::string::npos) return "";
  const std::string_view suffix = std::string_view(base).substr(blank);
  if (suffix != " ZV" && suffix != " ZVV2") return "";
  for (std::size_t i = 0; i < blank; ++i) {
    if (std::isxdigit(static_cast<unsigned char>(base[i])) == 0) return "";
  }
  return base + (packed ? ".bin" : " expanded.bin");
}

struct Job {
  std::string script;
  std::string output;
  // What the check found.
  std::string unreadable;  // why the script could not be read
  std::vector<zv::ScriptError> errors;
  std::uint64_t errors_not_kept = 0;
  std::uint64_t size = 0;           // the bytes it stands for
  std::vector<std::uint8_t> bytes;  // them, when held
  bool held = false;
  std::vector<std::uint8_t> packed;  // with --packed, made from the held bytes
};

// Builds one script for the check: into job.bytes while the budget of all
// the jobs (`held`, shared) lasts.
void check_script(Job& job, const zv::ScriptTable* table, std::atomic<std::uint64_t>& held) {
  errno = 0;
  std::FILE* in = zv::open_input(job.script);
  if (in == nullptr) {
    job.unreadable = zv::read_failure(job.script, errno);
    return;
  }
  zv::FileSource script(in);
  zv::ScriptBuild bytes(script, table);
  {
    HoldingSink hold(job.bytes, kHeldBytes);
    copy_out(bytes, hold);
    hold.flush();
    job.held = hold.held() && held.fetch_add(job.bytes.size()) + job.bytes.size() <= kHeldBytes;
  }
  if (!job.held) {
    job.bytes.clear();
    job.bytes.shrink_to_fit();
  }
  if (std::ferror(in) != 0) job.unreadable = zv::read_failure(job.script, errno != 0 ? errno : EIO);
  std::fclose(in);
  job.errors = bytes.errors();
  job.errors_not_kept = bytes.errors_not_kept();
  job.size = bytes.size();
}

// Writes one checked script's bytes; false with the failure reported.
bool write_script(Job& job, const std::vector<std::string>& inputs, bool packed, const zv::ScriptTable* table) {
  zv::OutputFile out;
  // An output that leads to nothing yet is none of the scripts, which all
  // exist: the many inputs are compared only with one that does.
  std::error_code error;
  const bool exists = std::filesystem::exists(job.output, error) || error;
  if (!open_output_file(out, job.output, exists ? inputs : std::vector<std::string>{})) return false;
  std::uint64_t packed_size = job.packed.size();
  if (job.held) {
    out.sink().write(packed ? job.packed : job.bytes);
  } else {  // built again, as it is written
    std::FILE* in = open_input_file(job.script);
    if (in == nullptr) return false;
    zv::FileSource script(in);
    zv::ScriptBuild bytes(script, table);
    if (packed) {
      packed_size = pack_out(bytes, out, [&job] { return job.size; });
    } else {
      copy_out(bytes, out.sink());
    }
    const bool unreadable = read_failed(in, job.script);
    std::fclose(in);
    if (unreadable || !bytes.errors().empty()) return false;
  }
  if (!finish_output(out)) return false;
  std::printf("%s: %llu bytes from %s", job.output.c_str(), static_cast<unsigned long long>(job.size),
              job.script.c_str());
  if (packed) std::printf(", packed into %llu bytes", static_cast<unsigned long long>(packed_size));
  std::printf("\n");
  return true;
}

// The scripts named on the command line, a folder standing for its files
// whose names end in " script.txt" (for consoles that expand no "*").
std::vector<std::string> scripts_named(const std::vector<std::string>& names) {
  std::vector<std::string> scripts;
  for (const std::string& name : names) {
    std::error_code error;
    if (!std::filesystem::is_directory(name, error)) {
      scripts.push_back(name);
      continue;
    }
    std::vector<std::string> inside;
    for (const auto& entry : std::filesystem::directory_iterator(name, error)) {
      const std::string file = entry.path().filename().string();
      if (file.ends_with(" script.txt")) inside.push_back(zv::join_path(name, file));
    }
    std::sort(inside.begin(), inside.end());
    scripts.insert(scripts.end(), inside.begin(), inside.end());
  }
  return scripts;
}

int build_many(const std::vector<std::string>& named, const std::string& folder, bool packed,
               const zv::ScriptTable* table) {
  const std::vector<std::string> scripts = scripts_named(named);
  if (scripts.empty()) return usage_error("build -d found no script in " + named[0], "build");
  std::vector<Job> jobs;
  std::set<std::string> taken;
  for (const std::string& script : scripts) {
    const std::string name = output_name_of(script, packed);
    if (name.empty()) {
      return usage_error("build -d names each output after its script, and " + script +
                             " is not named as dump -d names scripts (2e2540 ZV script.txt)",
                         "build");
    }
    Job job;
    job.script = script;
    job.output = zv::join_path(folder, name);
    if (!taken.insert(job.output).second) return usage_error("two scripts would both be written to " + job.output, "build");
    jobs.push_back(std::move(job));
  }

  // Every script checked, side by side, before anything is written.
  std::atomic<std::uint64_t> held{0};
  zv::run_parallel(jobs.size(), [&](std::size_t i) { check_script(jobs[i], table, held); });
  ErrorReport errors;
  for (const Job& job : jobs) {
    if (!job.unreadable.empty()) {
      zv::report_failure(kProgram, job.unreadable);
      return zv::kExitUnreadable;
    }
    errors.add(job.script, job.errors, job.errors_not_kept);
  }
  if (!errors.empty()) {
    errors.print("nothing is written");
    return zv::kExitFoundWrong;
  }

  if (packed) {
    zv::run_parallel(jobs.size(), [&](std::size_t i) {
      if (jobs[i].held) jobs[i].packed = zv::pack_bytes(jobs[i].bytes);
    });
  }
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    zv::report_failure(kProgram, "could not create folder " + folder + ": " + error.message());
    return zv::kExitWriteFailed;
  }
  for (Job& job : jobs) {
    if (!write_script(job, scripts, packed, table)) return zv::kExitWriteFailed;
  }
  return 0;
}

}  // namespace

int build_command(std::span<const std::string> args) {
  std::string error;
  const auto parsed = zv::parse_args(args, kOptions, error);
  if (!parsed) return usage_error(error, "build");
  const std::vector<std::string> files = parsed->positional();
  const std::optional<std::string> output = parsed->value("--output");
  const std::optional<std::string> folder = parsed->value("--dir");
  if (files.empty()) return usage_error("build needs the script", "build");
  if (output && folder) return usage_error("build takes -o or -d, not both", "build");
  if (!output && !folder) return usage_error("build needs the output's name: -o FILE (or -d FOLDER for many scripts)", "build");
  if (output && files.size() != 1) return usage_error("build -o takes one script; -d FOLDER takes many", "build");
  const bool packed = parsed->has("--packed");

  std::optional<zv::ScriptTable> table;
  if (const auto table_name = parsed->value("--table")) {
    int status = 0;
    table = load_table(*table_name, status);
    if (!table) return status;
  }
  const zv::ScriptTable* const table_used = table ? &*table : nullptr;
  if (output) return build_one(files[0], *output, packed, table_used);
  return build_many(files, *folder, packed, table_used);
}

}  // namespace zvscript
