// Generated inputs for the encoder's tests and benchmarks: the kinds of data it
// meets (text, binary records, machine code, the games' own text) and those
// that strain a match finder (long runs, small alphabets, periodic data,
// random data). Deterministic per seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zvtest {

enum class Kind {
  kRandom,
  kText,
  kBinary,
  kZeros,
  kSingleByte,
  kRuns,
  kSmallAlphabet,
  kPeriodic,
  kCode,      // x86-like machine code: prologues, moves, calls, jumps, alignment padding
  kGameText,  // the games' text: double-byte characters, colour and break codes, names
};

inline constexpr Kind kAllKinds[] = {Kind::kRandom,        Kind::kText,     Kind::kBinary,
                                     Kind::kZeros,         Kind::kSingleByte, Kind::kRuns,
                                     Kind::kSmallAlphabet, Kind::kPeriodic, Kind::kCode,
                                     Kind::kGameText};

std::string kind_name(Kind kind);

std::vector<std::uint8_t> sample(Kind kind, std::size_t size, std::uint32_t seed);

// `size` bytes drawn uniformly from the first `symbols` byte values after `first`.
std::vector<std::uint8_t> alphabet_sample(std::size_t size, unsigned symbols, std::uint8_t first,
                                          std::uint32_t seed);

// Random bytes repeating with the given period.
std::vector<std::uint8_t> periodic_sample(std::size_t size, std::size_t period, std::uint32_t seed);

// Bytes in which no three repeat within 4095 bytes before them: every item of
// every parse is a literal. Runs of 256 bytes, each stepping through the byte
// values by an odd stride of its own, which repeats only every 128 runs.
std::vector<std::uint8_t> literal_sample(std::size_t size);

}  // namespace zvtest
