// Text shaped like the games' for the text benchmarks: mostly double-byte
// characters, with ASCII, colour codes, prompts and glyphs. The same bytes
// for every build, so that figures compare across builds.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <random>
#include <vector>

namespace zvbench {

inline std::vector<std::uint8_t> game_like_text(std::size_t size) {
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

}  // namespace zvbench
