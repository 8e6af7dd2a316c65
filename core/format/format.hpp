// The packed-file format: a 12-byte header of three big-endian words, an LZSS
// token stream, and 0 to 3 padding bytes. Positions are counted as if 4078
// zero bytes (the prefill) came before the data.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zv {

inline constexpr std::uint32_t kPrefill = 4078;    // absolute position of the first data byte
inline constexpr std::uint32_t kRingSize = 4096;   // references hold 12-bit ring positions
inline constexpr std::uint32_t kRingMask = kRingSize - 1;
inline constexpr std::uint32_t kMaxWindow = 4095;  // the farthest a reference reaches back
inline constexpr std::uint32_t kMinMatch = 3;
inline constexpr std::uint32_t kMaxMatch = 18;
inline constexpr std::uint32_t kItemsPerGroup = 8;
inline constexpr std::size_t kHeaderSize = 12;
// expanded_size is a 32-bit word: no expanded data, no game file, is longer.
inline constexpr std::uint64_t kLargestExpanded = 0xFFFFFFFFu;
// The most one group can take and give: a flag byte and eight references of 18 bytes.
inline constexpr std::uint32_t kLongestGroup = 1 + 2 * kItemsPerGroup;
inline constexpr std::uint32_t kMostPerGroup = kItemsPerGroup * kMaxMatch;

// Reverses the byte order of a 32-bit word: big-endian file words to host order and back.
constexpr std::uint32_t byteswap(std::uint32_t w) {
  return (w >> 24) | ((w >> 8) & 0x0000FF00u) | ((w << 8) & 0x00FF0000u) | (w << 24);
}

// The same for a 64-bit word.
constexpr std::uint64_t byteswap64(std::uint64_t w) {
  return (std::uint64_t{byteswap(static_cast<std::uint32_t>(w))} << 32) |
         byteswap(static_cast<std::uint32_t>(w >> 32));
}

// The 8 bytes at `p` as a word whose low byte is the first, whatever the
// host's byte order; store_le64 writes such a word back.
inline std::uint64_t load_le64(const std::uint8_t* p) {
  std::uint64_t word = 0;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = byteswap64(word);
  return word;
}
inline void store_le64(std::uint8_t* p, std::uint64_t word) {
  if constexpr (std::endian::native == std::endian::big) word = byteswap64(word);
  std::memcpy(p, &word, sizeof word);
}

constexpr std::uint32_t load_be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

constexpr void store_be32(std::uint8_t* p, std::uint32_t w) {
  p[0] = static_cast<std::uint8_t>(w >> 24);
  p[1] = static_cast<std::uint8_t>(w >> 16);
  p[2] = static_cast<std::uint8_t>(w >> 8);
  p[3] = static_cast<std::uint8_t>(w);
}

// The three header words of a packed file, in host order and in file order
// (the decoder's `addies`); stored as big-endian words.
struct PackedHeader {
  std::uint32_t packed_size = 0;
  std::uint32_t tail_size = 0;
  std::uint32_t expanded_size = 0;

  // The header held in the 12 bytes at `bytes`.
  static constexpr PackedHeader read(const std::uint8_t* bytes) {
    return {load_be32(bytes), load_be32(bytes + 4), load_be32(bytes + 8)};
  }
  // What a writer puts down first: expanded_size three times, the first two
  // words standing in until the stream's length is known.
  static constexpr PackedHeader provisional(std::uint32_t expanded_size) {
    return {expanded_size, expanded_size, expanded_size};
  }
  constexpr void write(std::uint8_t* bytes) const {
    store_be32(bytes, packed_size);
    store_be32(bytes + 4, tail_size);
    store_be32(bytes + 8, expanded_size);
  }
};

// The bytes the decoder reads as token stream: from the header's end while
// its read position is below tail_size + 8, a 32-bit sum as the decoder
// compares it (a sum that wraps to 12 or less leaves no stream at all).
constexpr std::uint32_t stream_length(std::uint32_t tail_size) {
  const std::uint32_t stream_end = tail_size + 8u;
  return stream_end > kHeaderSize ? stream_end - static_cast<std::uint32_t>(kHeaderSize) : 0;
}

// The most output a token stream of that length can honour: 144 bytes for
// each 17 bytes of stream, the densest a group can be, plus one whole group
// for the last, whose items may read past the stream's end. A header whose
// expanded_size exceeds it promises bytes that no stream of its length could
// give: it is damaged.
constexpr std::uint64_t expansion_bound(std::uint32_t tail_size) {
  return std::uint64_t{stream_length(tail_size)} * kMostPerGroup / kLongestGroup + kMostPerGroup;
}

constexpr bool overstates_expansion(const PackedHeader& header) {
  return header.expanded_size > expansion_bound(header.tail_size);
}

}  // namespace zv
