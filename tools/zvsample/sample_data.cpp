#include "sample_data.hpp"

#include <array>
#include <random>

namespace zvtest {

namespace {

std::vector<std::uint8_t> random_bytes(std::size_t size, std::mt19937& rng) {
  std::vector<std::uint8_t> data(size);
  for (auto& byte : data) byte = static_cast<std::uint8_t>(rng());
  return data;
}

// Words of a small vocabulary with blanks, punctuation and line ends, as in
// the games' text and in source files.
std::vector<std::uint8_t> text_bytes(std::size_t size, std::mt19937& rng) {
  static const std::array<const char*, 24> words = {
      "the", "of", "and", "to", "a", "in", "sword", "castle", "Zorvan", "said", "you", "is",
      "that", "it", "was", "for", "on", "are", "with", "they", "be", "at", "one", "have"};
  static const char* const separators[] = {" ", " ", " ", " ", ", ", ". ", ".\n", "!\n"};
  std::vector<std::uint8_t> data;
  while (data.size() < size) {
    const std::string word = words[rng() % words.size()];
    data.insert(data.end(), word.begin(), word.end());
    const std::string separator = separators[rng() % 8];
    data.insert(data.end(), separator.begin(), separator.end());
  }
  data.resize(size);
  return data;
}

// Records of a game table: a growing id, small fields, a few flags and a name.
std::vector<std::uint8_t> binary_bytes(std::size_t size, std::mt19937& rng) {
  std::vector<std::uint8_t> data;
  for (std::uint32_t id = 0; data.size() < size; ++id) {
    const std::array<std::uint8_t, 16> record = {
        static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id), 0, 0,
        static_cast<std::uint8_t>(rng() % 4), 0, static_cast<std::uint8_t>(rng() % 100), 0,
        static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()), 0x80, 0,
        static_cast<std::uint8_t>('A' + rng() % 26), static_cast<std::uint8_t>('a' + rng() % 26),
        0, 0};
    data.insert(data.end(), record.begin(), record.end());
  }
  data.resize(size);
  return data;
}

// Runs of random length (1 to 300) of random bytes.
std::vector<std::uint8_t> run_bytes(std::size_t size, std::mt19937& rng) {
  std::vector<std::uint8_t> data;
  while (data.size() < size) {
    data.insert(data.end(), 1 + rng() % 300, static_cast<std::uint8_t>(rng() % 4 == 0 ? 0 : rng()));
  }
  data.resize(size);
  return data;
}

using Bytes = std::vector<std::uint8_t>;

void append_le32(Bytes& out, std::uint32_t word) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
}

// Index into a table of `count` entries that favours the first ones, as real
// code favours a few registers, offsets and callees.
std::size_t skewed(std::mt19937& rng, std::size_t count) {
  const std::size_t a = rng() % count;
  const std::size_t b = rng() % count;
  return a < b ? a : b;
}

// One instruction of 32-bit x86 code, from the forms compilers emit most.
void append_instruction(Bytes& out, std::mt19937& rng, const std::vector<std::uint32_t>& globals,
                        std::uint32_t pc) {
  static const std::uint8_t kFrameOffsets[] = {0x08, 0x0C, 0x10, 0xFC, 0xF8, 0xF4, 0xF0, 0xEC};
  static const std::uint8_t kModRegs[] = {0x45, 0x4D, 0x55, 0x5D, 0x75, 0x7D};
  const auto frame = [&] { return kFrameOffsets[skewed(rng, sizeof kFrameOffsets)]; };
  const auto modreg = [&] { return kModRegs[skewed(rng, sizeof kModRegs)]; };
  switch (rng() % 16) {
    case 0: case 1: case 2: out.insert(out.end(), {0x8B, modreg(), frame()}); break;  // mov r, [ebp+d]
    case 3: case 4: out.insert(out.end(), {0x89, modreg(), frame()}); break;          // mov [ebp+d], r
    case 5: {  // call rel32
      out.push_back(0xE8);
      append_le32(out, globals[skewed(rng, globals.size())] - (pc + 5));
      break;
    }
    case 6: out.insert(out.end(), {0x83, 0xC4, static_cast<std::uint8_t>(4 * (1 + rng() % 4))}); break;
    case 7: out.insert(out.end(), {0x85, 0xC0, static_cast<std::uint8_t>(0x74 + rng() % 2),
                                   static_cast<std::uint8_t>(rng() % 64)}); break;  // test; jz/jnz
    case 8: {  // mov eax, [global]
      out.push_back(0xA1);
      append_le32(out, globals[skewed(rng, globals.size())] | 0x00400000u);
      break;
    }
    case 9: {  // mov dword [ebp+d], imm32
      out.insert(out.end(), {0xC7, 0x45, frame()});
      append_le32(out, static_cast<std::uint32_t>(rng() % 3 == 0 ? rng() : rng() % 16));
      break;
    }
    case 10: out.push_back(static_cast<std::uint8_t>(0x50 + skewed(rng, 8))); break;  // push r
    case 11: out.insert(out.end(), {0x8D, modreg(), frame()}); break;               // lea
    case 12: out.insert(out.end(), {0x83, 0xF8, static_cast<std::uint8_t>(rng() % 32)}); break;
    case 13: out.insert(out.end(), {0x31, 0xC0}); break;
    case 14: {  // jcc rel32
      out.insert(out.end(), {0x0F, static_cast<std::uint8_t>(0x84 + rng() % 4)});
      append_le32(out, static_cast<std::uint32_t>(rng() % 512));
      break;
    }
    default: out.insert(out.end(), {0x8B, 0xC8}); break;
  }
}

// Functions of a program: a frame set up, a body of instructions, the frame
// torn down, and padding up to the next 16-byte boundary.
Bytes code_bytes(std::size_t size, std::mt19937& rng) {
  std::vector<std::uint32_t> globals(200);
  for (auto& address : globals) address = static_cast<std::uint32_t>(0x1000 + (rng() % 0x40000) * 4);
  Bytes data;
  while (data.size() < size) {
    data.insert(data.end(), {0x55, 0x89, 0xE5, 0x83, 0xEC, static_cast<std::uint8_t>(8 * (1 + rng() % 8))});
    for (std::size_t n = 4 + rng() % 40; n > 0; --n) {
      append_instruction(data, rng, globals, static_cast<std::uint32_t>(data.size()));
    }
    data.insert(data.end(), {0xC9, 0xC3});
    while (data.size() % 16 != 0) data.push_back(0xCC);
  }
  data.resize(size);
  return data;
}

// A word of the games' text: two to six double-byte characters, hiragana
// (lead byte 0xA4) or kanji (lead bytes 0xB0 to 0xCF).
Bytes game_word(std::mt19937& rng) {
  Bytes word;
  const bool kanji = rng() % 3 == 0;
  for (std::size_t n = 2 + rng() % 5; n > 0; --n) {
    word.push_back(static_cast<std::uint8_t>(kanji ? 0xB0 + rng() % 32 : 0xA4));
    word.push_back(static_cast<std::uint8_t>(0xA1 + rng() % 83));
  }
  return word;
}

// Messages as the games store them: words from a vocabulary, colour codes
// (00 48 to 00 4E), the player's name ($A and two bytes), soft breaks (00 5A),
// line ends ($R), prompts ($W), glyphs (# and a code) and paragraphs ($P).
Bytes game_text_bytes(std::size_t size, std::mt19937& rng) {
  std::vector<Bytes> vocabulary(400);
  for (auto& word : vocabulary) word = game_word(rng);
  Bytes data;
  while (data.size() < size) {
    for (std::size_t line = 1 + rng() % 3; line > 0; --line) {
      if (rng() % 4 == 0) data.insert(data.end(), {0x00, static_cast<std::uint8_t>(0x48 + rng() % 7)});
      for (std::size_t n = 2 + rng() % 6; n > 0; --n) {
        const Bytes& word = vocabulary[skewed(rng, vocabulary.size())];
        data.insert(data.end(), word.begin(), word.end());
        switch (rng() % 12) {
          case 0: data.insert(data.end(), {0x24, 0x41, 0x00, 0x01}); break;
          case 1: data.insert(data.end(), {0x23, static_cast<std::uint8_t>(0x30 + rng() % 10)}); break;
          case 2: data.insert(data.end(), {0xA1, 0xA2}); break;  // the ideographic comma
          default: break;
        }
      }
      data.insert(data.end(), {0xA1, 0xA3});
      data.insert(data.end(), {0x00, 0x5A});
      data.insert(data.end(), {0x24, 0x52});
    }
    data.insert(data.end(), {0x24, 0x57, 0x24, 0x50});
  }
  data.resize(size);
  return data;
}

}  // namespace

std::string kind_name(Kind kind) {
  switch (kind) {
    case Kind::kRandom: return "random";
    case Kind::kText: return "text";
    case Kind::kBinary: return "binary";
    case Kind::kZeros: return "zeros";
    case Kind::kSingleByte: return "single_byte";
    case Kind::kRuns: return "runs";
    case Kind::kSmallAlphabet: return "small_alphabet";
    case Kind::kPeriodic: return "periodic";
    case Kind::kCode: return "x86_code";
    case Kind::kGameText: return "game_text";
  }
  return "unknown";
}

std::vector<std::uint8_t> alphabet_sample(std::size_t size, unsigned symbols, std::uint8_t first,
                                          std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> data(size);
  for (auto& byte : data) byte = static_cast<std::uint8_t>(first + rng() % symbols);
  return data;
}

std::vector<std::uint8_t> periodic_sample(std::size_t size, std::size_t period, std::uint32_t seed) {
  std::mt19937 rng(seed);
  const std::vector<std::uint8_t> unit = random_bytes(period, rng);
  std::vector<std::uint8_t> data(size);
  for (std::size_t i = 0; i < size; ++i) data[i] = unit[i % period];
  return data;
}

std::vector<std::uint8_t> literal_sample(std::size_t size) {
  std::vector<std::uint8_t> data(size);
  for (std::size_t i = 0; i < size; ++i) {
    const std::size_t run = i >> 8;
    data[i] = static_cast<std::uint8_t>((2 * (run % 128) + 1) * (i & 0xFF) + run * 37);
  }
  return data;
}

std::vector<std::uint8_t> sample(Kind kind, std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  switch (kind) {
    case Kind::kRandom: return random_bytes(size, rng);
    case Kind::kText: return text_bytes(size, rng);
    case Kind::kBinary: return binary_bytes(size, rng);
    case Kind::kZeros: return std::vector<std::uint8_t>(size, 0);
    case Kind::kSingleByte: return std::vector<std::uint8_t>(size, 0x41);
    case Kind::kRuns: return run_bytes(size, rng);
    case Kind::kSmallAlphabet: return alphabet_sample(size, 4, 'a', seed);
    case Kind::kPeriodic: return periodic_sample(size, 1 + seed % 40, seed);
    case Kind::kCode: return code_bytes(size, rng);
    case Kind::kGameText: return game_text_bytes(size, rng);
  }
  return {};
}

}  // namespace zvtest
