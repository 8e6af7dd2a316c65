// Throughput of the text scripts on 4 MiB of text shaped like the games':
// dump (text to script) and build (script to text), both counted in bytes of
// game text. And their memory: the heap's peak during one dump or build,
// for texts of 1, 4 and 16 MiB, which must not grow with the text.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "counting_sink.hpp"
#include "game_like_text.hpp"
#include "io.hpp"
#include "text_script.hpp"

namespace {

// Heap bytes in use and their peak, counted by the program's own operator new.
std::atomic<std::size_t> heap_in_use{0};
std::atomic<std::size_t> heap_peak{0};

struct alignas(std::max_align_t) Header {
  std::size_t size;
};

void* counted_new(std::size_t size) {
  auto* header = static_cast<Header*>(std::malloc(sizeof(Header) + size));
  if (header == nullptr) throw std::bad_alloc();
  header->size = size;
  const std::size_t now = heap_in_use += size;
  std::size_t peak = heap_peak.load();
  while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) {
  }
  return header + 1;
}

void counted_delete(void* p) {
  if (p == nullptr) return;
  Header* header = static_cast<Header*>(p) - 1;
  heap_in_use -= header->size;
  std::free(header);
}

// The heap's peak above what was in use before, while `work` runs.
template <class Work>
std::size_t heap_peak_of(Work&& work) {
  const std::size_t before = heap_in_use.load();
  heap_peak = before;
  work();
  return heap_peak.load() - before;
}

std::uint64_t dump(const std::vector<std::uint8_t>& text) {
  zvbench::CountingSink out;
  zv::ScriptDump writer(out, false);
  writer.write(text);
  writer.finish();
  out.flush();
  return out.written;
}

std::uint64_t build(const std::string& script) {
  zv::MemorySource in({reinterpret_cast<const std::uint8_t*>(script.data()), script.size()});
  zv::ScriptBuild bytes(in);
  std::uint8_t block[1 << 16];
  std::uint64_t total = 0;
  for (std::size_t got; (got = bytes.read(block, sizeof block)) > 0;) total += got;
  if (bytes.error()) std::abort();
  return total;
}

void BM_Dump(benchmark::State& state) {
  const std::vector<std::uint8_t> text = zvbench::game_like_text(static_cast<std::size_t>(state.range(0)));
  std::size_t peak = 0;
  for (auto _ : state) {
    peak = heap_peak_of([&] { benchmark::DoNotOptimize(dump(text)); });
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.counters["heap_peak"] = static_cast<double>(peak);
}

void BM_Build(benchmark::State& state) {
  const std::vector<std::uint8_t> text = zvbench::game_like_text(static_cast<std::size_t>(state.range(0)));
  const std::string script = zv::dump_script(text, false);
  std::size_t peak = 0;
  for (auto _ : state) {
    peak = heap_peak_of([&] { benchmark::DoNotOptimize(build(script)); });
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.counters["heap_peak"] = static_cast<double>(peak);
  state.counters["script_bytes"] = static_cast<double>(script.size());
}

BENCHMARK(BM_Dump)->Arg(1 << 20)->Arg(4 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Build)->Arg(1 << 20)->Arg(4 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

void* operator new(std::size_t size) { return counted_new(size); }
void* operator new[](std::size_t size) { return counted_new(size); }
void operator delete(void* p) noexcept { counted_delete(p); }
void operator delete[](void* p) noexcept { counted_delete(p); }
void operator delete(void* p, std::size_t) noexcept { counted_delete(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_delete(p); }
