// zvunpack as a user runs it, the whole process, beside copying its output with
// cp: wall time, and the peak memory of the process (maximum resident set)
// for 1 MiB and 64 MiB of expanded data. The inputs: text and binary records
// packed by the toolkit's encoder, as the games' files are (making the 64 MiB
// ones takes a few seconds), and token streams made to stress one path of the
// decoder each. ZVUNPACK names another build's program to compare with; the
// files go to TMPDIR.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "packed_file.hpp"
#include "packed_samples.hpp"
#include "sample_data.hpp"

namespace fs = std::filesystem;

namespace {

using zvbench::PackedKind;

// Kinds 0 and 1 are encoded data; from 2 on the token streams of PackedKind.
constexpr zvtest::Kind kEncoded[] = {zvtest::Kind::kText, zvtest::Kind::kBinary};
constexpr int kEncodedKinds = 2;
constexpr PackedKind kStreams[] = {PackedKind::kMixed, PackedKind::kLiterals, PackedKind::kRuns,
                                   PackedKind::kFar};

std::string kind_name(int kind) {
  return kind < kEncodedKinds ? zvtest::kind_name(kEncoded[kind])
                              : zvbench::kind_name(static_cast<PackedKind>(kind - kEncodedKinds));
}

std::string zvunpack_path() {
  if (const char* named = std::getenv("ZVUNPACK"); named != nullptr && *named != '\0') return named;
  return ZV_BIN_DIR "/zvunpack";
}

void write_bytes(const fs::path& path, const zvbench::Bytes& bytes) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
      std::fclose(out) != 0) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

// The files of every case, made once and removed at the end of the run.
class Scratch {
 public:
  Scratch() : folder_(fs::temp_directory_path() / ("zvunpack-bench-" + std::to_string(getpid()))) {
    fs::create_directories(folder_);
  }
  ~Scratch() { fs::remove_all(folder_); }

  // "<kind>-<size>.bin", a packed file of `expanded_size` bytes of that kind.
  fs::path packed(int kind, std::uint32_t expanded_size) {
    const fs::path path = folder_ / (kind_name(kind) + "-" + std::to_string(expanded_size) + ".bin");
    if (fs::exists(path)) return path;
    if (kind < kEncodedKinds) {
      const auto data = zvtest::sample(kEncoded[kind], expanded_size, 1);
      write_bytes(path, zv::pack_bytes(data));
    } else {
      write_bytes(path, zvbench::packed_sample(static_cast<PackedKind>(kind - kEncodedKinds), expanded_size));
    }
    return path;
  }

  // An expanded file of `size` bytes, for cp.
  fs::path expanded(std::uint32_t size) {
    const fs::path path = folder_ / ("copy-" + std::to_string(size) + ".bin");
    if (!fs::exists(path)) write_bytes(path, zvbench::Bytes(size, 0x5A));
    return path;
  }

  const fs::path& folder() const { return folder_; }

 private:
  fs::path folder_;
};

Scratch& scratch() {
  static Scratch instance;
  return instance;
}

// Starts `args` in `cwd` with standard input from /dev/null and waits for it;
// its wall time in seconds.
double run_process(const std::vector<std::string>& args, const fs::path& cwd) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("cannot start " + args[0]);
  if (pid == 0) {
    const int null = open("/dev/null", O_RDONLY);
    if (null < 0 || dup2(null, STDIN_FILENO) < 0 || chdir(cwd.c_str()) != 0) _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(args[0] + " failed");
  return std::chrono::duration<double>(end - start).count();
}

// The peak memory of one more run, in KiB, as GNU time measures it; 0 without
// /usr/bin/time. A child forked from this process would be charged this
// process's own memory as well, which the small time program does not add.
double peak_kib(const std::vector<std::string>& args, const fs::path& cwd) {
  const std::string time = "/usr/bin/time";
  if (!fs::exists(time)) return 0;
  const fs::path figure = cwd / "peak.txt";
  std::vector<std::string> timed = {time, "-f", "%M", "-o", figure.string()};
  timed.insert(timed.end(), args.begin(), args.end());
  run_process(timed, cwd);
  std::FILE* in = std::fopen(figure.c_str(), "r");
  double kib = 0;
  if (in == nullptr || std::fscanf(in, "%lf", &kib) != 1) kib = 0;
  if (in != nullptr) std::fclose(in);
  fs::remove(figure);
  return kib;
}

// Times `args` (after `prepare`, untimed) and adds the peak memory and the throughput.
template <class Prepare>
void time_process(benchmark::State& state, const std::vector<std::string>& args, std::uint32_t size,
                  Prepare prepare) {
  for (auto _ : state) {
    prepare();
    state.SetIterationTime(run_process(args, scratch().folder()));
  }
  prepare();
  state.counters["peak_KiB"] = peak_kib(args, scratch().folder());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
}

void BM_Zvunpack(benchmark::State& state) {
  const auto kind = static_cast<int>(state.range(0));
  const auto size = static_cast<std::uint32_t>(state.range(1));
  const fs::path packed = scratch().packed(kind, size);
  const fs::path output = packed.parent_path() / (packed.stem().string() + " expanded.bin");
  time_process(state, {zvunpack_path(), packed.filename().string()}, size, [&] { fs::remove(output); });
  if (fs::file_size(output) != size) state.SkipWithError("the output has the wrong size");
  fs::remove(output);
  state.SetLabel(kind_name(kind));
}

void BM_CopyWithCp(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  const fs::path source = scratch().expanded(size);
  const fs::path copy = source.parent_path() / "copied.bin";
  time_process(state, {"/bin/cp", source.string(), copy.string()}, size, [&] { fs::remove(copy); });
  fs::remove(copy);
}

constexpr std::int64_t kSmall = 1 << 20;
constexpr std::int64_t kLarge = 64 << 20;

void kinds_and_sizes(benchmark::internal::Benchmark* b) {
  const int kinds = kEncodedKinds + static_cast<int>(std::size(kStreams));
  for (int kind = 0; kind < kinds; ++kind) {
    for (std::int64_t size : {kSmall, kLarge}) b->Args({kind, size});
  }
}

BENCHMARK(BM_Zvunpack)->Apply(kinds_and_sizes)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyWithCp)->Arg(kSmall)->Arg(kLarge)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
