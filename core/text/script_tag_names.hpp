// The tag names a script's reader looks up, and the split of a tag's text
// into its name and arguments; internal to the script's reader and writer.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "script_tags.hpp"

namespace zv::script {

inline int hex_digit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The characters of tag names (looked up one by one where the machine has no SSE2).
[[maybe_unused]] inline constexpr std::array<bool, 256> kNameCharacters = [] {
  std::array<bool, 256> name{};
  for (int c = 'a'; c <= 'z'; ++c) name[static_cast<std::size_t>(c)] = true;
  for (int c = '0'; c <= '9'; ++c) name[static_cast<std::size_t>(c)] = true;
  name['-'] = true;
  return name;
}();

// A tag name of up to 16 characters as two words, zero after its end, so
// that names compare in two steps; longer names are no tag's.
struct NameKey {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  constexpr bool operator==(const NameKey&) const = default;
};

constexpr NameKey name_key(std::string_view name) {
  NameKey key;
  for (std::size_t i = 0; i < name.size() && i < 16; ++i) {
    const auto c = static_cast<std::uint64_t>(static_cast<unsigned char>(name[i]));
    (i < 8 ? key.low : key.high) |= c << (8 * (i % 8));
  }
  return key;
}

// The tags by a hash of their names, for one look-up per tag read.
inline constexpr std::size_t kTagSlots = 64;
constexpr std::size_t slot_of(const NameKey& key) {
  return static_cast<std::size_t>(((key.low ^ (key.high * 31)) * 0x9E3779B97F4A7C15u) >> 58);
}

struct TagSlot {
  NameKey key;
  int tag = -1;  // an index of kTags; an index rather than a pointer, for every compiler's constant evaluation
};

inline constexpr auto kTagsByName = [] {
  std::array<TagSlot, kTagSlots> slots{};
  for (std::size_t t = 0; t < script::kTagCount; ++t) {
    const NameKey key = name_key(script::kTags[t].name);
    std::size_t at = slot_of(key);
    while (slots[at].tag != -1) at = (at + 1) % kTagSlots;
    slots[at] = {key, static_cast<int>(t)};
  }
  return slots;
}();

inline const Tag* tag_of_key(const NameKey& key) {
  for (std::size_t at = slot_of(key); kTagsByName[at].tag != -1; at = (at + 1) % kTagSlots) {
    if (kTagsByName[at].key == key) return &script::kTags[static_cast<std::size_t>(kTagsByName[at].tag)];
  }
  return nullptr;
}

inline const Tag* tag_by_name(std::string_view name) {
  if (name.empty() || name.size() > 16) return nullptr;
  return tag_of_key(name_key(name));
}

// How many of the 16 bytes at `p` begin a tag name (a-z, 0-9, "-"), and the
// key of those, all without a loop over the name where the machine allows.
#if defined(__SSE2__) || defined(_M_X64)
inline std::size_t name_length(const std::uint8_t* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const auto in_range = [&v](char low, char high) {
    const __m128i from_low = _mm_sub_epi8(v, _mm_set1_epi8(low));
    const __m128i span = _mm_set1_epi8(static_cast<char>(high - low));
    return _mm_cmpeq_epi8(_mm_min_epu8(from_low, span), from_low);
  };
  const __m128i name = _mm_or_si128(_mm_or_si128(in_range('a', 'z'), in_range('0', '9')),
                                    _mm_cmpeq_epi8(v, _mm_set1_epi8('-')));
  const auto others = static_cast<unsigned>(~_mm_movemask_epi8(name)) | 0x10000u;
  return static_cast<std::size_t>(std::countr_zero(others));
}
#else
inline std::size_t name_length(const std::uint8_t* p) {
  std::size_t length = 0;
  while (length < 16 && kNameCharacters[p[length]]) ++length;
  return length;
}
#endif

inline NameKey key_at(const std::uint8_t* p, std::size_t length) {
  if constexpr (std::endian::native == std::endian::little) {
    NameKey key;
    std::memcpy(&key.low, p, 8);
    std::memcpy(&key.high, p + 8, 8);
    const auto keep = [](std::size_t bytes) {
      return bytes >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * bytes)) - 1;
    };
    key.low &= keep(length);
    key.high &= keep(length > 8 ? length - 8 : 0);
    return key;
  } else {
    return name_key({reinterpret_cast<const char*>(p), length});
  }
}

// A tag's name and arguments as written (views of the text between its
// brackets): enough of them for any tag, and their number.
struct WrittenTag {
  static constexpr std::size_t kMostArgs = 3;

  std::string_view name;
  std::array<std::string_view, kMostArgs> args;
  std::size_t arg_count = 0;  // may exceed kMostArgs; only the first are kept
};

// The name and arguments of the text between a tag's brackets, split at blanks.
inline WrittenTag split_tag(std::string_view text) {
  WrittenTag written;
  std::size_t at = text.find(' ');
  written.name = text.substr(0, at);
  while (at != std::string_view::npos) {
    const std::size_t from = at + 1;
    at = text.find(' ', from);
    const std::string_view arg = text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from);
    if (arg.empty()) continue;  // more blanks between arguments
    if (written.arg_count < WrittenTag::kMostArgs) written.args[written.arg_count] = arg;
    ++written.arg_count;
  }
  return written;
}

// The most of a tag's text that is read (the header lines, which may be long,
// are read apart); what lies beyond only has to be passed over.
inline constexpr std::size_t kLongestTag = 256;

}  // namespace zv::script
