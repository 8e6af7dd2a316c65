// zvrom on a 32 MiB image of Zorvan V2 whose region is full of packed files:
// the whole program (started as a user starts it, its peak memory taken from
// the system) for list, crc, insert of 50 expanded files, insert of every
// file of the region (all unchanged, or 50 of them edited) and patch; pack -d
// and unpack -d of every file of the demo's Zorvan sample beside zvextract of
// it; and the core's pieces in memory beside them.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bps.hpp"
#include "checksum.hpp"
#include "expand.hpp"
#include "head_files_image.hpp"
#include "io.hpp"
#include "packed_file.hpp"
#include "rom.hpp"
#include "sample_data.hpp"
#include "sample_image.hpp"
#include "survey.hpp"

// POSIX leaves it to the program to declare this; run_zvrom hands it on so that the child gets
// this process's environment unchanged.
extern char** environ;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kImageSize = std::size_t{32} << 20;
constexpr std::size_t kEdited = 50;  // head files, packed from known data, each with 64 zero bytes after it

void write_file(const fs::path& path, const Bytes& bytes) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  // The close is checked as well as the write, because buffered bytes may reach the disk only
  // then.
  if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

Bytes expand(std::span<const std::uint8_t> packed) {
  Bytes out;
  zv::MemorySource in(packed);
  {
    // The sink works on `out`, so its scope closes first: nothing it does on destruction can come
    // after the result is returned.
    zv::VectorSink sink(out);
    zv::Expand(in, sink);
  }
  return out;
}

struct Fixture {
  fs::path folder = fs::temp_directory_path() / "zvrom-bench";
  Bytes image;
  Bytes changed;  // the image with a few packed files replaced
  std::vector<std::string> edited_names;
  std::vector<Bytes> edited_data;
  std::size_t files = 0;  // in the region
  const zv::rom::Profile& profile = zv::rom::profile_of(zv::rom::Game::kZorvanV2);
  // zvextract's outputs of the Zorvan sample image, in zv/binaries and zv/decompressed.
  std::vector<std::string> zorvan_raw;
  std::vector<std::string> zorvan_expanded;

  Fixture() {
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::mt19937 rng(12);
    zvbench::HeadFilesImage made = zvbench::make_head_files_image(rng, kImageSize, kEdited);
    image = std::move(made.image);
    const std::vector<std::uint32_t>& starts = made.starts;
    const std::vector<std::uint32_t>& search_starts = made.search_starts;
    write_file(folder / "rom.z64", image);
    Bytes v64 = image;
    zv::rom::from_native(zv::rom::ByteOrder::kSwapped16, v64);
    write_file(folder / "rom.v64", v64);

    // Each head file edited in one byte, as zvextract would name it expanded.
    for (std::size_t i = 0; i < kEdited; ++i) {
      const zv::PackedHeader header = zv::PackedHeader::read(image.data() + starts[i]);
      Bytes data = expand(std::span(image).subspan(starts[i], header.packed_size));
      data[data.size() / 2] ^= 0x01;
      char name[40];
      std::snprintf(name, sizeof name, "%x ZVV2 expanded.bin", search_starts[i]);
      edited_names.push_back(name);
      write_file(folder / name, data);
      edited_data.push_back(std::move(data));
    }
    // Two images differing in five packed files of the region, for the patch.
    changed = image;
    zv::rom::MemoryImage source(image);
    const zv::rom::Survey survey = zv::rom::survey_region(source, profile);
    files = survey.files.size();
    for (std::size_t k = 1; k <= 5; ++k) {
      const auto& file = survey.files[k * survey.files.size() / 6];
      zvsample::fill_junk(changed, file.entry.header_offset + 12, file.end(), rng);
    }
    write_file(folder / "changed.z64", changed);

    // Every file of the region expanded, named as zvextract names it: in
    // "all" as extracted, in "all50" with the 50 head files edited.
    fs::create_directories(folder / "all");
    fs::create_directories(folder / "all50");
    for (std::size_t i = 0; i < survey.files.size(); ++i) {
      const zv::rom::PackedEntry& entry = survey.files[i].entry;
      char name[40];
      std::snprintf(name, sizeof name, "%x ZVV2 expanded.bin", entry.search_start);
      const Bytes data = expand(zv::rom::stored_bytes(image, entry));
      write_file(folder / "all" / name, data);
      write_file(folder / "all50" / name, i < kEdited ? edited_data[i] : data);
    }
    make_zorvan_sample();
  }

  // The image the demo's sample maker writes for Zorvan (8 MiB, seed 1), and
  // zvextract's outputs of it.
  void make_zorvan_sample() {
    const zv::rom::Profile& zorvan = zv::rom::profile_of(zv::rom::Game::kZorvan);
    std::mt19937 rng(1);
    Bytes sample = zvsample::blank_image(0x58, std::size_t{8} << 20);
    zvsample::fill_junk(sample, 0x1000, zorvan.region_start, rng);
    zvsample::fill_region(sample, zorvan.region_start, zorvan.region_end, rng);
    zvsample::fill_junk(sample, zorvan.region_end, sample.size(), rng);
    fs::create_directories(folder / "zv");
    write_file(folder / "zv" / "zv.z64", sample);
    run_program("zvextract", {"zv.z64"}, "zv");
    for (const auto& [sub, names] : {std::pair{"binaries", &zorvan_raw}, std::pair{"decompressed", &zorvan_expanded}}) {
      for (const auto& entry : fs::directory_iterator(folder / "zv" / sub)) {
        names->push_back(std::string("zv/") + sub + "/" + entry.path().filename().string());
      }
      std::sort(names->begin(), names->end());
    }
  }
  ~Fixture() {
    if (std::getenv("ZV_BENCH_KEEP") == nullptr) fs::remove_all(folder);
  }

  // Runs PROGRAM of the toolkit with `args` in the fixture's folder (or its
  // sub-folder `in`), its output thrown away, through peak_memory; returns its
  // peak resident memory in MiB.
  double run_program(const std::string& program, const std::vector<std::string>& args, const fs::path& in = {}) const;
};

// Built on the first call and destroyed at normal program exit. Benchmarks call it before their
// timed loop, so that building is not measured.
Fixture& fixture() {
  static Fixture f;
  return f;
}

double Fixture::run_program(const std::string& program, const std::vector<std::string>& args,
                            const fs::path& in) const {
  std::vector<std::string> argv{std::string(ZV_BENCH_DIR) + "/peak_memory", std::string(ZV_BIN_DIR) + "/" + program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (std::string& arg : argv) raw.push_back(arg.data());
  raw.push_back(nullptr);
  const fs::path report = folder / "peak.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string cwd = (folder / in).string();
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = 0;
  if (posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ) != 0) throw std::runtime_error("no peak_memory");
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 1)) {
    throw std::runtime_error(program + " " + args[0] + " failed");
  }
  std::FILE* peak = std::fopen(report.c_str(), "r");
  long kib = 0;
  if (peak == nullptr || std::fscanf(peak, "%ld", &kib) != 1) throw std::runtime_error("no peak memory from " + program);
  std::fclose(peak);
  return static_cast<double>(kib) / 1024.0;
}

double run_zvrom(const std::vector<std::string>& args) { return fixture().run_program("zvrom", args); }

void program_bench(benchmark::State& state, const std::vector<std::string>& args) {
  fixture();
  double peak = 0;
  // Keeps the highest peak of all iterations, not the last one.
  for (auto _ : state) peak = std::max(peak, run_zvrom(args));
  state.counters["peak_MiB"] = peak;
  state.counters["image_MiB"] = static_cast<double>(kImageSize >> 20);
  state.counters["files"] = static_cast<double>(fixture().files);
}

void BM_ZvromList(benchmark::State& state) {
  program_bench(state, {"list", state.range(0) == 0 ? "rom.z64" : "rom.v64", "--csv"});
}
void BM_ZvromCrc(benchmark::State& state) { program_bench(state, {"crc", state.range(0) == 0 ? "rom.z64" : "rom.v64"}); }
void BM_ZvromInfo(benchmark::State& state) { program_bench(state, {"info", "rom.z64"}); }

void BM_ZvromInsert50(benchmark::State& state) {
  std::vector<std::string> args{"insert", "rom.z64", "-o", "inserted.z64", "-j", std::to_string(state.range(0))};
  args.insert(args.end(), fixture().edited_names.begin(), fixture().edited_names.end());
  program_bench(state, args);
}

// Argument: 0 every file as extracted (all unchanged), 1 with the 50 head files edited.
void BM_ZvromInsertAll(benchmark::State& state) {
  program_bench(state, {"insert", "rom.z64", state.range(0) == 0 ? "all" : "all50", "-o", "inserted.z64"});
}

// zvextract of the Zorvan sample, and zvrom unpack -d and pack -d of all its files.
void zorvan_bench(benchmark::State& state, const std::string& program, const std::vector<std::string>& args,
                  const fs::path& in) {
  const Fixture& f = fixture();
  double peak = 0;
  for (auto _ : state) peak = std::max(peak, f.run_program(program, args, in));
  state.counters["peak_MiB"] = peak;
  state.counters["files"] = static_cast<double>(f.zorvan_raw.size());
}
void BM_ZvextractZorvan(benchmark::State& state) { zorvan_bench(state, "zvextract", {"zv.z64"}, "zv"); }
void BM_ZvromUnpackDir(benchmark::State& state) {
  std::vector<std::string> args{"unpack", "-d", "unpacked"};
  args.insert(args.end(), fixture().zorvan_raw.begin(), fixture().zorvan_raw.end());
  zorvan_bench(state, "zvrom", args, "");
}
void BM_ZvromPackDir(benchmark::State& state) {
  std::vector<std::string> args{"pack", "-d", "packed"};
  args.insert(args.end(), fixture().zorvan_expanded.begin(), fixture().zorvan_expanded.end());
  zorvan_bench(state, "zvrom", args, "");
}

void BM_ZvromPatch(benchmark::State& state) {
  program_bench(state, {"patch", "rom.z64", "changed.z64", "-o", "changes.bps"});
  // Read after the loop, when the last iteration's patch is on disk.
  state.counters["patch_bytes"] = static_cast<double>(fs::file_size(fixture().folder / "changes.bps"));
}
void BM_ZvromApply(benchmark::State& state) {
  fixture();
  // Makes the patch untimed, so this benchmark also works when it is run alone.
  run_zvrom({"patch", "rom.z64", "changed.z64", "-o", "changes.bps"});
  program_bench(state, {"apply", "rom.z64", "changes.bps", "-o", "applied.z64"});
}

// The packing part of the insert alone: the 50 edited files packed by
// zvpack's encoder, side by side on the given number of threads.
void BM_PackFiftyInMemory(benchmark::State& state) {
  const Fixture& f = fixture();
  const auto threads = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
      // The shared counter gives each index to one worker. Sizes rise from 8000 to 37400 bytes, so
      // taking the next free file balances the load better than fixed shares would.
      for (std::size_t i = next++; i < f.edited_data.size(); i = next++) {
        benchmark::DoNotOptimize(zv::pack_bytes(f.edited_data[i]).size());
      }
    };
    std::vector<std::thread> pool;
    // Counts from 1 because the calling thread works too: an argument of 4 starts three threads,
    // and 1 starts none.
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
    // The workers use `next` and `worker` by reference, so all must end before the iteration does.
    for (std::thread& thread : pool) thread.join();
  }
}

void BM_SurveyInMemory(benchmark::State& state) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    zv::rom::MemoryImage source(f.image);
    benchmark::DoNotOptimize(zv::rom::survey_region(source, f.profile).files.size());
  }
}

void BM_ChecksumsInMemory(benchmark::State& state) {
  const Fixture& f = fixture();
  // Detecting the boot chip is part of the measured time.
  for (auto _ : state) benchmark::DoNotOptimize(zv::compute_checksums(f.image, zv::detect_boot_chip(f.image)));
}

void BM_CreatePatchInMemory(benchmark::State& state) {
  const Fixture& f = fixture();
  std::size_t size = 0;
  for (auto _ : state) size = zv::create_patch(f.image, f.changed).size();
  state.counters["patch_bytes"] = static_cast<double>(size);
}

// hardware_concurrency may return 0 when the count is unknown; the floor of 1 keeps the argument
// usable. Defined above the registrations, which read it during the same start-up initialization.
const long kAllCores = static_cast<long>(std::max(1u, std::thread::hardware_concurrency()));

// Argument: 0 the image in native order, 1 in 16-bit swapped order.
BENCHMARK(BM_ZvromList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZvromCrc)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZvromInfo)->Unit(benchmark::kMillisecond)->UseRealTime();
// Argument: threads.
BENCHMARK(BM_ZvromInsert50)->Arg(1)->Arg(4)->Arg(kAllCores)->Unit(benchmark::kMillisecond)->UseRealTime();
// Argument: 0 all unchanged, 1 with 50 edited.
BENCHMARK(BM_ZvromInsertAll)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZvextractZorvan)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZvromUnpackDir)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZvromPackDir)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZvromPatch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZvromApply)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PackFiftyInMemory)->Arg(1)->Arg(4)->Arg(kAllCores)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SurveyInMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChecksumsInMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreatePatchInMemory)->Unit(benchmark::kMillisecond);

}  // namespace
