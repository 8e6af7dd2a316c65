// The whole extraction over a synthetic image of each game, its region filled
// as a real one is (packed files of a few KB to tens of KB, zero words between
// some, the skipped stretches full of other data), writing every raw copy and
// expanded file into the working folder, a temporary one. Throughput counts
// the region's bytes. The ROM layer's walk alone, in memory, is measured too.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

#include "counting_sink.hpp"
#include "expand.hpp"
#include "extraction.hpp"
#include "rom.hpp"
#include "sample_image.hpp"

namespace fs = std::filesystem;

namespace {

// A temporary working folder, left again at the end.
struct Scratch {
  fs::path folder;
  fs::path image;
  fs::path previous;
  explicit Scratch(const std::string& name)
      : folder(fs::temp_directory_path() / ("zvextract-bench-" + name)),
        image(folder / "rom.z64"),
        previous(fs::current_path()) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::current_path(folder);
  }
  ~Scratch() {
    fs::current_path(previous);
    fs::remove_all(folder);
  }
};

void write_image(const fs::path& path, const zvsample::Bytes& image) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr || std::fwrite(image.data(), 1, image.size(), out) != image.size() ||
      std::fclose(out) != 0) {
    throw std::runtime_error("cannot write " + path.string());
  }
}

struct Sample {
  zvsample::Bytes image;
  std::size_t files = 0;
};

Sample sample_of(const zv::rom::Profile& profile, std::uint8_t game_byte, std::size_t image_size) {
  std::mt19937 rng(2024);
  Sample sample{zvsample::blank_image(game_byte, image_size), 0};
  sample.files =
      zvsample::fill_region(sample.image, profile.region_start, profile.region_end, rng).size();
  zvsample::fill_junk(sample.image, profile.region_end, sample.image.size(), rng);
  return sample;
}

// With `rewrite`, every pass empties and rewrites the files of the pass before
// (a second run); otherwise the output folders are new for every pass.
void extract_region(benchmark::State& state, zv::rom::Game game, std::uint8_t game_byte,
                    std::size_t image_size, const std::string& name, bool rewrite) {
  const zv::rom::Profile& profile = zv::rom::profile_of(game);
  Scratch scratch(name);
  const Sample sample = sample_of(profile, game_byte, image_size);
  write_image(scratch.image, sample.image);

  for (auto _ : state) {
    if (!rewrite) {
      state.PauseTiming();
      fs::remove_all(scratch.folder / "binaries");
      fs::remove_all(scratch.folder / "decompressed");
      state.ResumeTiming();
    }
    std::FILE* in = std::fopen(scratch.image.c_str(), "rb");
    zv::rom::FileImage image(in);
    const int status = zv::extract::extract_region(image, scratch.image.string(), profile,
                                                   "zvextract_bench", nullptr);
    std::fclose(in);
    if (status != 0) state.SkipWithError("the extraction did not end with status 0");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          (profile.region_end - profile.region_start));
  state.counters["files"] = static_cast<double>(sample.files);
}

// The walk and the decoding alone: every packed file found in memory and
// expanded into a sink that keeps nothing.

void walk_in_memory(benchmark::State& state, zv::rom::Game game, std::uint8_t game_byte,
                    std::size_t image_size) {
  const zv::rom::Profile& profile = zv::rom::profile_of(game);
  const Sample sample = sample_of(profile, game_byte, image_size);
  for (auto _ : state) {
    zv::rom::MemoryImage image(sample.image);
    zv::rom::RegionWalk walk(image, profile);
    std::size_t files = 0;
    while (const auto entry = walk.next()) {
      zv::rom::StoredFile stored(image, *entry);
      zvbench::CountingSink out;
      zv::Expand(stored, out);
      ++files;
    }
    if (files != sample.files) state.SkipWithError("the walk met another number of files");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          (profile.region_end - profile.region_start));
}

void BM_WalkZorvan(benchmark::State& state) {
  extract_region(state, zv::rom::Game::kZorvan, 0x58, 8u << 20, "zv", state.range(0) != 0);
}
void BM_WalkZorvanV2(benchmark::State& state) {
  extract_region(state, zv::rom::Game::kZorvanV2, 0x5A, 12u << 20, "zvv2", state.range(0) != 0);
}
void BM_WalkInMemoryZorvan(benchmark::State& state) {
  walk_in_memory(state, zv::rom::Game::kZorvan, 0x58, 8u << 20);
}

// Argument 0: into new folders; 1: over the files of an earlier run.
BENCHMARK(BM_WalkZorvan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WalkZorvanV2)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WalkInMemoryZorvan)->Unit(benchmark::kMillisecond);

}  // namespace
