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
  }
  return {};
}

}  // namespace zvtest
