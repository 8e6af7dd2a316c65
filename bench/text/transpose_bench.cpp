// Throughput of the conversion on a few MB of text shaped like the games':
// mostly double-byte characters, with ASCII, colour codes, prompts and glyphs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "io.hpp"
#include "transpose.hpp"

namespace {

std::vector<std::uint8_t> game_like_text(std::size_t size) {
  std::mt19937 engine(20240601);
  auto random = [&] { return static_cast<unsigned>(engine()); };
  std::vector<std::uint8_t> text;
  text.reserve(size + 16);
  auto add = [&](std::initializer_list<std::uint8_t> bytes) { text.insert(text.end(), bytes); };
  while (text.size() < size) {
    const unsigned pick = random() % 100;
    if (pick < 60) {  // a kana or kanji
      add({static_cast<std::uint8_t>(0xA4 + random() % 44),
           static_cast<std::uint8_t>(0xA1 + random() % 94)});
    } else if (pick < 85) {
      add({static_cast<std::uint8_t>(0x20 + random() % 0x5F)});
      if (text.back() == '#' || text.back() == '$') text.back() = 'a';
    } else if (pick < 90) {
      add({0x00, static_cast<std::uint8_t>(0x48 + random() % 7)});
    } else if (pick < 93) {
      add({'$', 'C', '0', static_cast<std::uint8_t>('1' + random() % 7)});
    } else if (pick < 96) {
      add({'$', 'W', '$', 'P'});
    } else if (pick < 98) {
      add({'#', static_cast<std::uint8_t>('a' + random() % 7)});
    } else {
      add({0x00, 0x00, 0x00, 0x00, 0x5A});
    }
  }
  return text;
}

// Counts the bytes and forgets them, so that only the conversion is measured.
class CountingSink final : public zv::Sink {
 public:
  std::uint64_t written = 0;

 private:
  bool drain(const std::uint8_t*, std::size_t count) override {
    written += count;
    return true;
  }
};

void BM_Transpose(benchmark::State& state) {
  const std::vector<std::uint8_t> text = game_like_text(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    zv::MemorySource in(text);
    CountingSink out;
    zv::transpose(in, out, state.range(1) != 0 ? zv::kJumpBit : 0);
    out.flush();
    benchmark::DoNotOptimize(out.written);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_Transpose)->Args({4 << 20, 0})->Args({4 << 20, 1})->Unit(benchmark::kMillisecond);

}  // namespace
