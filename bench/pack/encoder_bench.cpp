// The encoder on 1 MiB of each kind of data, kind by kind beside the classic
// tree encoder on the same data (its time includes the header and padding it
// writes around its stream); and the exhaustive search on a small sample of
// each kind for the ratio between them.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "encoder.hpp"
#include "exhaustive_encoder.hpp"
#include "expand.hpp"
#include "sample_data.hpp"
#include "tree_encoder.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kSize = 1 << 20;
constexpr std::size_t kExhaustiveSize = 16 << 10;

void BM_ZVpress(benchmark::State& state, const Bytes& data) {
  Bytes stream;
  stream.reserve(kSize * 2);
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

Bytes expanded(const Bytes& packed) {
  Bytes out;
  zv::MemorySource in(packed);
  zv::VectorSink sink(out);
  zv::Expand(in, sink);
  sink.flush();
  return out;
}

void BM_TreeEncoder(benchmark::State& state, const Bytes& data) {
  Bytes packed;
  for (auto _ : state) {
    packed = zvbench::tree_pack(data);
    benchmark::DoNotOptimize(packed.data());
  }
  if (expanded(packed) != data) state.SkipWithError("the tree encoder's file does not expand to the data");
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
  state.counters["ratio"] = static_cast<double>(packed.size() - zv::kHeaderSize) / static_cast<double>(data.size());
}

void BM_ZVpress_exhaustive(benchmark::State& state, zvtest::Kind kind) {
  const Bytes data = zvtest::sample(kind, kExhaustiveSize, 1);
  Bytes stream;
  for (auto _ : state) {
    stream.clear();
    zv::VectorSink sink(stream);
    benchmark::DoNotOptimize(zvtest::ZVpress_exhaustive(data, sink));
    sink.flush();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}

const std::vector<std::pair<std::string, Bytes>>& inputs() {
  static const auto all = [] {
    std::vector<std::pair<std::string, Bytes>> list;
    for (zvtest::Kind kind : zvtest::kAllKinds) list.emplace_back(zvtest::kind_name(kind), zvtest::sample(kind, kSize, 1));
    // Two symbols: every 3-byte prefix recurs hundreds of times in the window.
    list.emplace_back("two_symbols", zvtest::alphabet_sample(kSize, 2, 0, 1));
    return list;
  }();
  return all;
}

void register_all() {
  for (const auto& [name, data] : inputs()) {
    benchmark::RegisterBenchmark(("ZVpress/" + name).c_str(), BM_ZVpress, data)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("TreeEncoder/" + name).c_str(), BM_TreeEncoder, data)
        ->Unit(benchmark::kMillisecond);
  }
  for (zvtest::Kind kind : zvtest::kAllKinds) {
    const std::string name = zvtest::kind_name(kind);
    benchmark::RegisterBenchmark(("ZVpress_exhaustive_16KB/" + name).c_str(), BM_ZVpress_exhaustive, kind)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  }
}

const bool registered = (register_all(), true);

}  // namespace
