// The bytes a search of the window reads, held in memory, and the word-wide
// compares of a candidate with the lookahead; not part of the core's interface.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "format.hpp"
#include "match_finder.hpp"

namespace zv::detail {

// The bytes from absolute position `base` up to `limit` (exclusive); at least
// 16 readable bytes follow `limit`, so that word loads near the end stay inside.
struct View {
  const std::uint8_t* bytes = nullptr;
  std::uint32_t base = 0;
  std::uint32_t limit = 0;
  const std::uint8_t* at(std::uint32_t position) const { return bytes + (position - base); }
};
inline constexpr std::size_t kViewSlack = 16;

// The first position of the window of `now`: the oldest a match may begin at.
inline std::uint32_t window_start(const View& view, std::uint32_t now) {
  return now - kMaxWindow > view.base && now > kMaxWindow ? now - kMaxWindow : view.base;
}

inline std::uint64_t load64(const std::uint8_t* p) { return load_le64(p); }  // first byte in the low bits

// Number of equal leading bytes of `a` and `b`, at most `limit` (at most 18).
inline std::uint32_t common_prefix(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t limit) {
  std::uint32_t n = 0;
  while (n + 8 <= limit) {
    const std::uint64_t diff = load64(a + n) ^ load64(b + n);
    if (diff != 0) return n + static_cast<std::uint32_t>(std::countr_zero(diff)) / 8;
    n += 8;
  }
  const std::uint64_t diff = load64(a + n) ^ load64(b + n);
  const std::uint32_t tail = diff != 0 ? static_cast<std::uint32_t>(std::countr_zero(diff)) / 8 : 8;
  return n + (tail < limit - n ? tail : limit - n);
}

// How many leading bytes `candidate` shares with the lookahead `look`, whose
// first 8 bytes are `head` (as load64 gives them), at most `ceiling` (at most 18).
inline std::uint32_t candidate_length(const std::uint8_t* candidate, const std::uint8_t* look, std::uint64_t head,
                                      std::uint32_t ceiling) {
  const std::uint64_t diff = load64(candidate) ^ head;
  std::uint32_t length = diff != 0 ? static_cast<std::uint32_t>(std::countr_zero(diff)) / 8 : 8;
  if (length == 8 && ceiling > 8) length += common_prefix(candidate + 8, look + 8, ceiling - 8);
  return length < ceiling ? length : ceiling;
}

// How many bytes from `p` on, before `end`, are `byte`. Reads whole words:
// up to 7 bytes past `end` must be readable.
inline std::uint32_t run_length(const std::uint8_t* p, std::uint8_t byte, const std::uint8_t* end) {
  const std::uint64_t pattern = 0x0101010101010101u * byte;
  const std::uint8_t* q = p;
  while (q + 8 <= end) {
    const std::uint64_t diff = load64(q) ^ pattern;
    if (diff != 0) return static_cast<std::uint32_t>(q - p) + static_cast<std::uint32_t>(std::countr_zero(diff)) / 8;
    q += 8;
  }
  if (q == end) return static_cast<std::uint32_t>(q - p);
  // The bytes from `end` on count as different.
  const std::uint64_t diff = (load64(q) ^ pattern) | (~std::uint64_t{0} << (8 * (end - q)));
  return static_cast<std::uint32_t>(q - p) + static_cast<std::uint32_t>(std::countr_zero(diff)) / 8;
}

}  // namespace zv::detail
