// The fast encoder on 1 MB of each kind of data, and the exhaustive search on a
// small sample of the same kind for the ratio between them.
#include <benchmark/benchmark.h>

#include <vector>

#include "encoder.hpp"
#include "exhaustive_encoder.hpp"
#include "sample_data.hpp"

namespace {

constexpr std::size_t kFastSize = 1 << 20;
constexpr std::size_t kExhaustiveSize = 16 << 10;

void run_fast(benchmark::State& state, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> stream;
  stream.reserve(kFastSize * 2);
  for (auto _ : state) {
    stream.clear();
    zv::MemorySource source(data);
    zv::VectorSink sink(stream);
    benchmark::DoNotOptimize(zv::ZVpress(source, sink));
    sink.flush();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
  state.counters["ratio"] = static_cast<double>(stream.size()) / static_cast<double>(data.size());
}

void BM_ZVpress(benchmark::State& state, zvtest::Kind kind) {
  run_fast(state, zvtest::sample(kind, kFastSize, 1));
}

// Two symbols: every 3-byte prefix recurs hundreds of times in the window.
void BM_ZVpress_two_symbols(benchmark::State& state) {
  run_fast(state, zvtest::alphabet_sample(kFastSize, 2, 0, 1));
}

void BM_ZVpress_exhaustive(benchmark::State& state, zvtest::Kind kind) {
  const std::vector<std::uint8_t> data = zvtest::sample(kind, kExhaustiveSize, 1);
  std::vector<std::uint8_t> stream;
  for (auto _ : state) {
    stream.clear();
    zv::VectorSink sink(stream);
    benchmark::DoNotOptimize(zvtest::ZVpress_exhaustive(data, sink));
    sink.flush();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}

void register_all() {
  for (zvtest::Kind kind : zvtest::kAllKinds) {
    const std::string name = zvtest::kind_name(kind);
    benchmark::RegisterBenchmark(("ZVpress/" + name).c_str(), BM_ZVpress, kind)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("ZVpress/two_symbols", BM_ZVpress_two_symbols)
      ->Unit(benchmark::kMillisecond);
  for (zvtest::Kind kind : zvtest::kAllKinds) {
    const std::string name = zvtest::kind_name(kind);
    benchmark::RegisterBenchmark(("ZVpress_exhaustive_16KB/" + name).c_str(), BM_ZVpress_exhaustive, kind)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  }
}

const bool registered = (register_all(), true);

}  // namespace
