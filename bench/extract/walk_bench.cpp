// The whole walk over a synthetic image of each game, its region filled as a
// real one is (packed files of a few KB to tens of KB, zero words between some,
// the skipped stretches full of other data), writing every raw copy and
// expanded file into a temporary folder. Throughput counts the region's bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

#include "sample_image.hpp"
#include "walk.hpp"

namespace fs = std::filesystem;

namespace {

struct Scratch {
  fs::path folder;
  fs::path image;
  explicit Scratch(const std::string& name)
      : folder(fs::temp_directory_path() / ("zvextract-bench-" + name)), image(folder / "rom.z64") {
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  ~Scratch() { fs::remove_all(folder); }
};

void write_image(const fs::path& path, const zvsample::Bytes& image) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr || std::fwrite(image.data(), 1, image.size(), out) != image.size() ||
      std::fclose(out) != 0) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

// With `rewrite`, every pass empties and rewrites the files of the pass before
// (a second run); otherwise the output folders are new for every pass.
void walk_region(benchmark::State& state, const zv::extract::GameProfile& profile,
                 std::uint8_t game_byte, std::size_t image_size, const std::string& name,
                 bool rewrite) {
  Scratch scratch(name);
  std::mt19937 rng(2024);
  zvsample::Bytes image = zvsample::blank_image(game_byte, image_size);
  const auto placed = zvsample::fill_region(image, profile.region_start, profile.region_end, rng);
  zvsample::fill_junk(image, profile.region_end, image.size(), rng);
  write_image(scratch.image, image);

  zv::extract::WalkFolders folders;
  folders.base = scratch.folder.string();
  for (auto _ : state) {
    if (!rewrite) {
      state.PauseTiming();
      fs::remove_all(scratch.folder / folders.binaries);
      fs::remove_all(scratch.folder / folders.decompressed);
      state.ResumeTiming();
    }
    std::FILE* in = std::fopen(scratch.image.c_str(), "rb");
    const auto result = zv::extract::walk(in, scratch.image.string(), profile, folders, nullptr);
    std::fclose(in);
    if (result.end != zv::extract::WalkEnd::kRegionDone) state.SkipWithError(result.message.c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          (profile.region_end - profile.region_start));
  state.counters["files"] = static_cast<double>(placed.size());
}

void BM_WalkZorvan(benchmark::State& state) {
  walk_region(state, zv::extract::zorvan_profile(), 0x58, 8u << 20, "zv", state.range(0) != 0);
}
void BM_WalkZorvanV2(benchmark::State& state) {
  walk_region(state, zv::extract::zorvan_v2_profile(), 0x5A, 12u << 20, "zvv2", state.range(0) != 0);
}

// Argument 0: into new folders; 1: over the files of an earlier run.
BENCHMARK(BM_WalkZorvan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WalkZorvanV2)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
