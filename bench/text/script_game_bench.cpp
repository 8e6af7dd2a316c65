// zvscript over a whole game, the programs started as a user starts them:
// dump IMAGE -d and build SCRIPT... -d of every text file of a 32 MiB image
// of Zorvan V2, beside dump and build of one file that holds the same text,
// counted in bytes of game text.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "expand.hpp"
#include "io.hpp"
#include "rom.hpp"
#include "sample_image.hpp"
#include "text_kind.hpp"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kImageSize = std::size_t{32} << 20;

void write_file(const fs::path& path, const Bytes& bytes) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

// `text` in single quotes for the shell (GCC 12 warns wrongly about chains of
// string additions, so the pieces are appended).
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out.append("'\\''");
    } else {
      out.push_back(c);
    }
  }
  out.push_back('\'');
  return out;
}

struct Fixture {
  fs::path folder = fs::temp_directory_path() / "zvscript-game-bench";
  std::uint64_t text_bytes = 0;  // of every text file of the image
  std::size_t text_files = 0;
  std::string scripts;           // the scripts' names, quoted, for a command line

  Fixture() {
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::mt19937 rng(31);
    const zv::rom::Profile& profile = zv::rom::profile_of(zv::rom::Game::kZorvanV2);
    Bytes image = zvsample::blank_image(0x5A, kImageSize);
    zvsample::fill_junk(image, 0x1000, profile.region_start, rng);
    // A third of the files text, as in a game whose dialogue fills much of its region.
    zvsample::FillOptions options;
    options.text_percent = 33;
    zvsample::fill_region(image, profile.region_start, profile.region_end, rng, options);
    zvsample::fill_junk(image, profile.region_end, image.size(), rng);
    write_file(folder / "rom.z64", image);

    // The same text in one file, for the one-file figures.
    Bytes all_text;
    zv::rom::MemoryImage source(image);
    zv::rom::RegionWalk walk(source, profile);
    while (const auto entry = walk.next()) {
      Bytes expanded;
      {
        zv::rom::StoredFile stored(source, *entry);
        zv::VectorSink sink(expanded);
        zv::Expand(stored, sink);
      }
      if (!zv::holds_text(zv::text_kind(expanded))) continue;
      ++text_files;
      all_text.insert(all_text.end(), expanded.begin(), expanded.end());
    }
    text_bytes = all_text.size();
    write_file(folder / "all.bin", all_text);
    run("dump rom.z64 -d scripts");
    run("dump all.bin -o all.txt");
    for (const auto& entry : fs::directory_iterator(folder / "scripts")) {
      scripts.append(" ").append(quoted("scripts/" + entry.path().filename().string()));
    }
  }
  ~Fixture() {
    if (std::getenv("ZV_BENCH_KEEP") == nullptr) fs::remove_all(folder);
  }

  void run(const std::string& args) const {
    std::string command = "cd ";
    command.append(quoted(folder.string())).append(" && ").append(quoted(std::string(ZV_BIN_DIR) + "/zvscript"));
    command.append(" ").append(args).append(" > /dev/null");
    if (std::system(command.c_str()) != 0) throw std::runtime_error("zvscript " + args + " failed");
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Each run writes its outputs anew, as a first dump or build does
// (replacing files is slower on some file systems: ext4 writes a file renamed
// over another out at once).
void program_bench(benchmark::State& state, const std::string& args, const std::string& output) {
  const Fixture& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(f.folder / output);
    state.ResumeTiming();
    f.run(args);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.text_bytes));
  state.counters["text_files"] = static_cast<double>(f.text_files);
  state.counters["text_MiB"] = static_cast<double>(f.text_bytes) / (1 << 20);
}

void BM_DumpImageToFolder(benchmark::State& state) { program_bench(state, "dump rom.z64 -d out", "out"); }
void BM_BuildFolder(benchmark::State& state) {
  program_bench(state, std::string("build -d new").append(fixture().scripts), "new");
}
void BM_DumpOneFile(benchmark::State& state) { program_bench(state, "dump all.bin -o one.txt", "one.txt"); }
void BM_BuildOneFile(benchmark::State& state) { program_bench(state, "build all.txt -o one.bin", "one.bin"); }

BENCHMARK(BM_DumpImageToFolder)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DumpOneFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BuildFolder)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BuildOneFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
