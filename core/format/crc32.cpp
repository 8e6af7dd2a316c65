#include "crc32.hpp"

#include <array>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define ZV_CRC32_CARRYLESS 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace zv {

namespace {

// Eight tables, so that eight bytes are folded in per step (slicing by eight).
constexpr std::array<std::array<std::uint32_t, 256>, 8> make_tables() {
  std::array<std::array<std::uint32_t, 256>, 8> tables{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    tables[0][n] = c;
  }
  for (std::size_t t = 1; t < 8; ++t) {
    for (std::size_t n = 0; n < 256; ++n) {
      const std::uint32_t prev = tables[t - 1][n];
      tables[t][n] = (prev >> 8) ^ tables[0][prev & 0xFFu];
    }
  }
  return tables;
}

constexpr auto kTables = make_tables();

std::uint32_t fold_by_table(std::uint32_t c, const std::uint8_t* p, std::size_t n) {
  while (n >= 8) {
    const std::uint32_t lo = c ^ (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                  std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
    const std::uint32_t hi = std::uint32_t{p[4]} | std::uint32_t{p[5]} << 8 |
                             std::uint32_t{p[6]} << 16 | std::uint32_t{p[7]} << 24;
    c = kTables[7][lo & 0xFFu] ^ kTables[6][(lo >> 8) & 0xFFu] ^ kTables[5][(lo >> 16) & 0xFFu] ^
        kTables[4][lo >> 24] ^ kTables[3][hi & 0xFFu] ^ kTables[2][(hi >> 8) & 0xFFu] ^
        kTables[1][(hi >> 16) & 0xFFu] ^ kTables[0][hi >> 24];
    p += 8;
    n -= 8;
  }
  while (n-- > 0) c = (c >> 8) ^ kTables[0][(c ^ *p++) & 0xFFu];
  return c;
}

#ifdef ZV_CRC32_CARRYLESS

// The folding constants: x^n modulo the polynomial (0x104C11DB7 written with
// the highest power first), bit-reversed into the reflected order the bytes
// are read in and shifted left by one, as the carry-less products expect.
constexpr std::uint64_t fold_constant(unsigned n) {
  std::uint64_t r = 1;  // x^0
  for (unsigned i = 0; i < n; ++i) {
    r <<= 1;
    if ((r >> 32) != 0) r ^= 0x104C11DB7ull;
  }
  std::uint64_t reflected = 0;
  for (unsigned bit = 0; bit < 32; ++bit) reflected |= ((r >> bit) & 1u) << (31 - bit);
  return reflected << 1;
}

// A 128-bit lane folded over `bits` bits: its low half (the earlier bytes)
// times x^(bits+32), its high half times x^(bits-32).
struct FoldConstants {
  std::uint64_t low;
  std::uint64_t high;
};
constexpr FoldConstants fold_over(unsigned bits) {
  return {fold_constant(bits + 32), fold_constant(bits - 32)};
}
constexpr FoldConstants kOverFourLanes = fold_over(4 * 128);
constexpr FoldConstants kOverOneLane = fold_over(128);

#define ZV_CARRYLESS_TARGET __attribute__((target("pclmul,sse4.1")))

ZV_CARRYLESS_TARGET inline __m128i load_lane(const std::uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// `lane` carried forward by the distance of the constants `k` and added to `next`.
ZV_CARRYLESS_TARGET inline __m128i fold_lane(__m128i lane, __m128i k, __m128i next) {
  return _mm_xor_si128(
      _mm_xor_si128(_mm_clmulepi64_si128(lane, k, 0x00), _mm_clmulepi64_si128(lane, k, 0x11)),
      next);
}

// The carry-less method folds 64 bytes a step in four lanes of 16, then the
// lanes into one; the 16 bytes left behave, modulo the polynomial, like all
// the bytes before them, and the table method takes them and the tail.
ZV_CARRYLESS_TARGET std::uint32_t fold_carryless(std::uint32_t c, const std::uint8_t* p,
                                                 std::size_t n) {
  if (n < 64) return fold_by_table(c, p, n);
  const auto load = load_lane;
  const auto fold = fold_lane;
  const __m128i four = _mm_set_epi64x(static_cast<long long>(kOverFourLanes.high),
                                      static_cast<long long>(kOverFourLanes.low));
  const __m128i one = _mm_set_epi64x(static_cast<long long>(kOverOneLane.high),
                                     static_cast<long long>(kOverOneLane.low));
  // The register is the same as its value xored into the first four bytes.
  __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(c)));
  __m128i x1 = load(p + 16);
  __m128i x2 = load(p + 32);
  __m128i x3 = load(p + 48);
  p += 64;
  n -= 64;
  while (n >= 64) {
    x0 = fold(x0, four, load(p));
    x1 = fold(x1, four, load(p + 16));
    x2 = fold(x2, four, load(p + 32));
    x3 = fold(x3, four, load(p + 48));
    p += 64;
    n -= 64;
  }
  __m128i x = fold(fold(fold(x0, one, x1), one, x2), one, x3);
  while (n >= 16) {
    x = fold(x, one, load(p));
    p += 16;
    n -= 16;
  }
  std::uint8_t rest[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), x);
  return fold_by_table(fold_by_table(0, rest, sizeof rest), p, n);
}

bool detect_carryless() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
  constexpr unsigned kPclmulqdq = 1u << 1;
  constexpr unsigned kSse41 = 1u << 19;
  return (c & kPclmulqdq) != 0 && (c & kSse41) != 0;
}

#undef ZV_CARRYLESS_TARGET

#endif

}  // namespace

bool crc32_carryless_available() {
#ifdef ZV_CRC32_CARRYLESS
  static const bool available = detect_carryless();
  return available;
#else
  return false;
#endif
}

Crc32Method crc32_fastest_method() {
  return crc32_carryless_available() ? Crc32Method::kCarryless : Crc32Method::kTable;
}

std::uint32_t crc32_fold(std::uint32_t state, std::span<const std::uint8_t> bytes,
                         Crc32Method method) {
#ifdef ZV_CRC32_CARRYLESS
  if (method == Crc32Method::kCarryless && crc32_carryless_available())
    return fold_carryless(state, bytes.data(), bytes.size());
#else
  static_cast<void>(method);
#endif
  return fold_by_table(state, bytes.data(), bytes.size());
}

void Crc32::update(std::span<const std::uint8_t> bytes) {
  state_ = crc32_fold(state_, bytes, crc32_fastest_method());
}

}  // namespace zv
