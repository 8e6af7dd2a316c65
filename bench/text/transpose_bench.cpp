// Throughput of the conversion on a few MB of text shaped like the games'.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "counting_sink.hpp"
#include "game_like_text.hpp"
#include "io.hpp"
#include "transpose.hpp"

namespace {

void BM_Transpose(benchmark::State& state) {
  const std::vector<std::uint8_t> text = zvbench::game_like_text(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    // Source and sink are made anew in each iteration, so every pass converts the whole text and
    // counts from zero.
    zv::MemorySource in(text);
    zvbench::CountingSink out;
    zv::transpose(in, out, state.range(1) != 0 ? zv::kJumpBit : 0);
    // Hands over what the sink may still hold, so that `written` is complete when read.
    out.flush();
    benchmark::DoNotOptimize(out.written);
  }
  // Throughput is counted in input bytes, not in bytes written.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_Transpose)->Args({4 << 20, 0})->Args({4 << 20, 1})->Unit(benchmark::kMillisecond);

}  // namespace
