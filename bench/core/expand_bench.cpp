// The decoder on a few MB of mixed data, beside a plain copy of the same bytes
// and the history-file method (a temporary file, two seeks per copied byte).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "counting_sink.hpp"
#include "expand.hpp"
#include "packed_samples.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A well-formed packed file: literals and references of every length and distance.
Bytes mixed_packed_file(std::uint32_t expanded_size) {
  return zvbench::packed_sample(zvbench::PackedKind::kMixed, expanded_size);
}

void BM_Expand(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  const Bytes packed = mixed_packed_file(size);
  for (auto _ : state) {
    zv::MemorySource in(packed);
    zvbench::CountingSink out;
    zv::Expand(in, out);
    benchmark::DoNotOptimize(out.written);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
}
BENCHMARK(BM_Expand)->Arg(4 << 20);

void BM_CopyOfTheSameBytes(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const Bytes source(size, 0x5A);
  Bytes copy(size);
  for (auto _ : state) {
    std::memcpy(copy.data(), source.data(), size);
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}
BENCHMARK(BM_CopyOfTheSameBytes)->Arg(4 << 20);

// What zvunpack's output costs at the least: the same bytes written to a file.
void BM_WriteTheSameBytesToAFile(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const Bytes source(size, 0x5A);
  std::FILE* file = std::tmpfile();
  for (auto _ : state) {
    std::rewind(file);
    zv::FileSink out(file);
    out.write(source.data(), source.size());
    out.flush();
  }
  std::fclose(file);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}
BENCHMARK(BM_WriteTheSameBytesToAFile)->Arg(4 << 20);

// The decoder as zvunpack runs it: into a file.
void BM_ExpandToAFile(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  const Bytes packed = mixed_packed_file(size);
  std::FILE* file = std::tmpfile();
  for (auto _ : state) {
    std::rewind(file);
    zv::MemorySource in(packed);
    zv::FileSink out(file);
    zv::Expand(in, out);
  }
  std::fclose(file);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
}
BENCHMARK(BM_ExpandToAFile)->Arg(4 << 20);

// The history-file method: every byte of a reference is a seek, a read, a seek
// back to the end and a write on a temporary file; the output is copied from it.
void history_file_decode(const Bytes& packed, std::FILE* out) {
  std::FILE* swap = std::tmpfile();
  for (std::uint32_t x = 0; x < zv::kPrefill; ++x) std::fputc(0, swap);
  std::size_t r = zv::kHeaderSize;
  const std::uint32_t end = zv::load_be32(packed.data() + 4) + 8;
  const std::uint32_t expanded = zv::load_be32(packed.data() + 8);
  auto next = [&]() -> std::uint32_t { return r < packed.size() ? packed[r++] : 0xFFFFFFFFu; };
  while (r < end && r < packed.size()) {
    std::uint32_t lead = next();
    for (int i = 0; i < 8; ++i, lead >>= 1) {
      if (lead & 1) {
        std::fputc(static_cast<int>(next() & 0xFF), swap);
        continue;
      }
      std::uint32_t addy = next();
      std::uint32_t range = next();
      addy += (range >> 4) << 8;
      range = (range & 0x0F) + 3;
      const auto w = static_cast<std::uint32_t>(std::ftell(swap));
      addy += w & 0xFFFFF000u;
      if (w < addy) addy -= 0x1000;
      for (std::uint32_t y = 0; y < range; ++y) {
        std::fseek(swap, static_cast<std::int32_t>(addy + y), SEEK_SET);
        const int buffer = std::fgetc(swap);
        std::fseek(swap, 0, SEEK_END);
        std::fputc(buffer & 0xFF, swap);
      }
    }
  }
  std::fseek(swap, zv::kPrefill, SEEK_SET);
  for (std::uint32_t x = 0; x < expanded; ++x) std::fputc(std::fgetc(swap) & 0xFF, out);
  std::fclose(swap);
}

void BM_HistoryFileMethod(benchmark::State& state) {
  const auto size = static_cast<std::uint32_t>(state.range(0));
  const Bytes packed = mixed_packed_file(size);
  std::FILE* out = std::tmpfile();
  for (auto _ : state) {
    std::rewind(out);
    history_file_decode(packed, out);
  }
  std::fclose(out);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
}
BENCHMARK(BM_HistoryFileMethod)->Arg(256 << 10)->Unit(benchmark::kMillisecond);

}  // namespace
