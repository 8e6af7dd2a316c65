// The smallest-output packer on 1 MiB of each kind of data, beside the exact
// (greedy) encoder on the same data. Counters, in bytes of token stream:
// what it saves against the exact encoder (in % of its stream), and how far
// it stays above the true minimum, the parse of the whole MiB as one block
// (never forced to decide, so the least of all parses), with the default
// block of 64 KiB and with blocks of 4 KiB. The `_all_cores` rows run both
// on every processor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "encoder.hpp"
#include "group_emitter.hpp"
#include "sample_data.hpp"
#include "smallest_parse.hpp"

namespace {

constexpr std::size_t kSize = 1 << 20;

std::size_t stream_size(const std::vector<std::uint8_t>& data, const zv::Parser& parser,
                        std::vector<std::uint8_t>& stream) {
  stream.clear();
  zv::MemorySource source(data);
  zv::VectorSink sink(stream);
  zv::GroupEmitter emitter(sink);
  parser(source, emitter);
  emitter.finish();
  sink.flush();
  return stream.size();
}

void run(benchmark::State& state, const std::vector<std::uint8_t>& data, const zv::Parser& parser) {
  std::vector<std::uint8_t> stream;
  stream.reserve(2 * kSize);
  std::size_t size = 0;
  for (auto _ : state) {
    size = stream_size(data, parser, stream);
    benchmark::DoNotOptimize(stream.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
  state.counters["ratio"] = static_cast<double>(size) / static_cast<double>(data.size());
}

void BM_exact(benchmark::State& state, zvtest::Kind kind) {
  run(state, zvtest::sample(kind, kSize, 1), zv::greedy_parser());
}

void BM_smallest(benchmark::State& state, zvtest::Kind kind) {
  const std::vector<std::uint8_t> data = zvtest::sample(kind, kSize, 1);
  run(state, data, zv::smallest_parser());
  std::vector<std::uint8_t> stream;
  const auto exact = static_cast<double>(stream_size(data, zv::greedy_parser(), stream));
  const auto smallest = static_cast<double>(stream_size(data, zv::smallest_parser(), stream));
  const auto minimum =
      static_cast<double>(stream_size(data, zv::smallest_parser({.block = zv::kLargestBlock}), stream));
  const auto small_blocks =
      static_cast<double>(stream_size(data, zv::smallest_parser({.block = 4096}), stream));
  state.counters["saved_%"] = 100.0 * (exact - smallest) / exact;
  state.counters["over_min"] = smallest - minimum;
  state.counters["over_min_4K"] = small_blocks - minimum;
}

// Both on every processor this process may use, as the programs run them:
// the exact encoder with the threads zvpack starts for the size.
unsigned processors() { return std::max(1u, std::thread::hardware_concurrency()); }

void BM_exact_all_cores(benchmark::State& state, zvtest::Kind kind) {
  run(state, zvtest::sample(kind, kSize, 1), zv::greedy_parser(zv::greedy_threads(kSize, processors())));
}

void BM_smallest_all_cores(benchmark::State& state, zvtest::Kind kind) {
  run(state, zvtest::sample(kind, kSize, 1), zv::smallest_parser({.threads = processors()}));
}

void register_all() {
  for (zvtest::Kind kind : zvtest::kAllKinds) {
    const std::string name = zvtest::kind_name(kind);
    benchmark::RegisterBenchmark(("exact/" + name).c_str(), BM_exact, kind)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("smallest/" + name).c_str(), BM_smallest, kind)
        ->Unit(benchmark::kMillisecond);
  }
  for (zvtest::Kind kind : zvtest::kAllKinds) {
    const std::string name = zvtest::kind_name(kind);
    benchmark::RegisterBenchmark(("exact_all_cores/" + name).c_str(), BM_exact_all_cores, kind)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("smallest_all_cores/" + name).c_str(), BM_smallest_all_cores, kind)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
}

const bool registered = (register_all(), true);

}  // namespace
