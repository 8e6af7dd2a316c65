// The whole process on 1 MiB files of each kind, as a user meets it: zvpack
// (reading its file, packing, writing, its dialogue) against the classic tree
// encoder's program, each run as a fresh process on the same file. The time
// shown is zvpack's; tree_ms is the tree encoder's and ratio zvpack's share of
// it. `one_core` runs both on a single processor, where zvpack packs on one
// thread; `all_cores` lets zvpack use every processor. ZVPACK names another
// build's zvpack to compare with; the tree encoder's program is always this
// build's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sample_data.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFileSize = 1 << 20;

fs::path program_folder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

std::string zvpack_path() {
  if (const char* named = std::getenv("ZVPACK"); named != nullptr && *named != '\0') return named;
  return (program_folder() / "zvpack").string();
}

const fs::path& work_folder() {
  static const fs::path folder = [] {
    fs::path path = fs::temp_directory_path() / ("zvpack-process-bench-" + std::to_string(getpid()));
    fs::create_directories(path);
    return path;
  }();
  return folder;
}

fs::path sample_file(const std::string& name, const std::vector<std::uint8_t>& data) {
  const fs::path path = work_folder() / (name + ".bin");
  if (!fs::exists(path)) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  return path;
}

// Runs the program with the arguments, standard input and output on
// /dev/null, on one processor when `one_core` (the child inherits the
// processor set, which this process narrows while it starts it); returns the
// wall time in seconds, or -1 when the program failed.
double run(const std::vector<std::string>& args, bool one_core) {
  cpu_set_t all;
  sched_getaffinity(0, sizeof all, &all);
  if (one_core) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(static_cast<std::size_t>(sched_getcpu()), &one);
    sched_setaffinity(0, sizeof one, &one);
  }
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &files, nullptr, argv.data(), environ);
  int status = 0;
  if (spawned == 0) waitpid(child, &status, 0);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  posix_spawn_file_actions_destroy(&files);
  sched_setaffinity(0, sizeof all, &all);
  if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return took.count();
}

void BM_WholeProcess(benchmark::State& state, const std::string& name, const std::vector<std::uint8_t>& data,
                     bool one_core) {
  const fs::path input = sample_file(name, data);
  const std::string zvpack = zvpack_path();
  const std::string tree = (program_folder() / "pack_tree").string();
  const std::string ours_out = (work_folder() / (name + " zvpack.bin")).string();
  const std::string tree_out = (work_folder() / (name + " tree.bin")).string();
  double tree_total = 0;
  double ours_total = 0;
  for (auto _ : state) {
    const double ours = run({zvpack, input.string(), ours_out}, one_core);
    const double theirs = run({tree, input.string(), tree_out}, one_core);
    if (ours < 0 || theirs < 0) {
      state.SkipWithError("a program failed");
      break;
    }
    state.SetIterationTime(ours);
    ours_total += ours;
    tree_total += theirs;
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["tree_ms"] = runs > 0 ? tree_total / runs * 1000 : 0;
  state.counters["ratio"] = tree_total > 0 ? ours_total / tree_total : 0;
}

void register_all() {
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> inputs;
  for (zvtest::Kind kind : zvtest::kAllKinds) inputs.emplace_back(zvtest::kind_name(kind), zvtest::sample(kind, kFileSize, 1));
  inputs.emplace_back("two_symbols", zvtest::alphabet_sample(kFileSize, 2, 0, 1));
  for (const bool one_core : {true, false}) {
    for (const auto& [name, data] : inputs) {
      benchmark::RegisterBenchmark(("WholeProcess/" + name + (one_core ? "/one_core" : "/all_cores")).c_str(),
                                   BM_WholeProcess, name, data, one_core)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond)
          ->MinTime(0.5);
    }
  }
}

const bool registered = (register_all(), true);

struct Cleanup {
  ~Cleanup() {
    std::error_code ignored;
    fs::remove_all(work_folder(), ignored);
  }
} cleanup;

}  // namespace
