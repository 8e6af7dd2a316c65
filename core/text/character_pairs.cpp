#include <vector>

#include "text_characters.hpp"

namespace zv {

namespace {

// Every character of the Basic Multilingual Plane to its pair (lead byte in
// the high half), 0 where it has none: one look-up per character while a
// script is read. Built once from the generated table.
std::vector<std::uint16_t> make_pairs_by_character() {
  std::vector<std::uint16_t> pairs(0x10000, 0);
  for (int lead = 0xA1; lead <= 0xCF; ++lead) {
    for (int trail = kFirstCharacterTrail; trail <= kLastCharacterTrail; ++trail) {
      const std::uint16_t character = pair_character(static_cast<std::uint8_t>(lead), static_cast<std::uint8_t>(trail));
      if (character != 0) pairs[character] = static_cast<std::uint16_t>(lead << 8 | trail);
    }
  }
  for (std::size_t i = 0; i < kCharacterAliasCount; ++i) {
    const CharacterAlias& alias = kCharacterAliases[i];
    pairs[alias.character] = static_cast<std::uint16_t>(alias.lead << 8 | alias.trail);
  }
  // The em dash that keyboards and editors type (U+2014) for the dash the
  // pair 0xA1 0xBD stands for (U+2015 in the codecs the table comes from).
  pairs[0x2014] = pairs[0x2015];
  return pairs;
}

}  // namespace

const std::uint16_t* pairs_by_character() {
  static const std::vector<std::uint16_t> kPairs = make_pairs_by_character();
  return kPairs.data();
}

std::array<std::uint8_t, 2> character_pair(char32_t character) {
  if (character >= 0x10000) return {0, 0};
  const std::uint16_t pair = pairs_by_character()[character];
  return {static_cast<std::uint8_t>(pair >> 8), static_cast<std::uint8_t>(pair & 0xFF)};
}

}  // namespace zv
