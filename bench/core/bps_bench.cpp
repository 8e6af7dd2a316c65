// Patch files between two 32 MiB cartridge images that differ in a few
// packed files: one grown (every file after it shifts), one edited in place,
// one shrunk; the unused end is 0xFF fill. Creating and applying, and, for
// scale, creating a patch between unrelated data, where every byte is carried;
// and the CRC-32 of an image by either method.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bps.hpp"
#include "crc32.hpp"
#include "sample_data.hpp"
#include "sample_image.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kImageSize = 32 << 20;

// Lays the files end to end after a 4096-byte lead of 0x20, with 16 zero bytes after files 0, 3, 6
// and so on. The gaps depend on a file's index, not its size, so two lists of equal count get the
// same pattern. The files must fit in kImageSize, because the final resize would cut off any
// excess.
Bytes image_of(const std::vector<Bytes>& files) {
  Bytes image(0x1000, 0x20);
  for (std::size_t i = 0; i < files.size(); ++i) {
    image.insert(image.end(), files[i].begin(), files[i].end());
    if (i % 3 == 0) image.resize(image.size() + 16, 0);
  }
  image.resize(kImageSize, 0xFF);
  return image;
}

struct ImagePair {
  Bytes source;
  Bytes target;
};

// Built on the first call and shared by both image benchmarks, which fetch it before their timed
// loops. The fixed seed gives the same pair in every run.
const ImagePair& image_pair() {
  static const ImagePair pair = [] {
    std::mt19937 rng(321);
    std::vector<Bytes> files;
    std::size_t total = 0;
    // Stops at 28 MiB, leaving 4 MiB for the lead, the last file's overshoot and the grown file.
    while (total < kImageSize - (4 << 20)) {
      files.push_back(
          zvsample::random_packed_file(rng, 8000 + static_cast<std::uint32_t>(rng() % 60000)));
      // The 6 is the zero gap averaged per file, 16 / 3 rounded up.
      total += files.back().size() + 6;
    }
    ImagePair p;
    // Must come before the edits below, which change the same list.
    p.source = image_of(files);
    files[files.size() / 8] = zvsample::random_packed_file(rng, 70000);  // grown
    files[files.size() / 2] = zvsample::random_packed_file(rng, 3000);   // shrunk
    Bytes& edited = files[files.size() * 3 / 4];
    // XOR with a nonzero value changes each byte from 100 to 2099 but keeps the length, so this
    // edit shifts nothing.
    for (std::size_t i = 100; i < 2100 && i < edited.size(); ++i) edited[i] ^= 0x5A;  // in place
    p.target = image_of(files);
    return p;
  }();
  return pair;
}

void BM_CreatePatchOfImages(benchmark::State& state) {
  const ImagePair& p = image_pair();
  std::size_t size = 0;
  for (auto _ : state) {
    const Bytes patch = zv::create_patch(p.source, p.target);
    size = patch.size();
    benchmark::DoNotOptimize(patch.data());
  }
  state.counters["patch_bytes"] = static_cast<double>(size);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kImageSize));
}
BENCHMARK(BM_CreatePatchOfImages)->Unit(benchmark::kMillisecond);

void BM_ApplyPatchToImage(benchmark::State& state) {
  const ImagePair& p = image_pair();
  const Bytes patch = zv::create_patch(p.source, p.target);
  for (auto _ : state) {
    const zv::PatchResult result = zv::apply_patch(p.source, patch);
    // The comparison is inside the timed loop, so its cost counts in the result.
    if (!result.ok() || result.target != p.target)
      state.SkipWithError("the patch does not rebuild the target");
    benchmark::DoNotOptimize(result.target.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kImageSize));
}
BENCHMARK(BM_ApplyPatchToImage)->Unit(benchmark::kMillisecond);

// Arguments: the size, and the kind of data (0 random bytes, 1 text, 2 two
// symbols, where every offset near a copy and every indexed key matches).
void BM_CreatePatchOfUnrelatedData(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const auto make = [&](std::uint32_t seed) {
    switch (state.range(1)) {
      case 0: return zvtest::sample(zvtest::Kind::kRandom, size, seed);
      case 1: return zvtest::sample(zvtest::Kind::kText, size, seed);
      default: return zvtest::alphabet_sample(size, 2, 'a', seed);
    }
  };
  const Bytes source = make(1);
  const Bytes target = make(2);
  for (auto _ : state) {
    const Bytes patch = zv::create_patch(source, target);
    benchmark::DoNotOptimize(patch.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}
BENCHMARK(BM_CreatePatchOfUnrelatedData)
    ->Args({4 << 20, 0})
    ->Args({4 << 20, 1})
    ->Args({4 << 20, 2})
    ->Unit(benchmark::kMillisecond);

// Argument: 0 the table method, 1 the carry-less one.
void BM_Crc32OfImage(benchmark::State& state) {
  const auto method = state.range(0) == 0 ? zv::Crc32Method::kTable : zv::Crc32Method::kCarryless;
  if (method == zv::Crc32Method::kCarryless && !zv::crc32_carryless_available()) {
    state.SkipWithError("this processor has no PCLMULQDQ");
    return;
  }
  const Bytes& image = image_pair().source;
  for (auto _ : state) benchmark::DoNotOptimize(zv::crc32_fold(0xFFFFFFFFu, image, method));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image.size()));
}
BENCHMARK(BM_Crc32OfImage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
