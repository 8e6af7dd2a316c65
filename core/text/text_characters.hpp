// The characters the games show for their double-byte codes: JIS X 0208 rows
// 1 to 47 as in EUC-JP, except rows 7 and 8, which hold the characters that
// the pages' recoding to the Shift_JIS lead byte 0x87 shows in CP932. The table
// is generated (scripts/make_character_table.py); every character in it stands
// for one pair.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zv {

inline constexpr std::uint8_t kFirstCharacterTrail = 0xA1;
inline constexpr std::uint8_t kLastCharacterTrail = 0xFE;

// By lead byte 0xA1..0xCF and trail byte 0xA1..0xFE, at (lead - 0xA1) * 94 +
// (trail - 0xA1): the character (all lie in the Basic Multilingual Plane), or
// 0 where the pair has none.
inline constexpr std::size_t kCharacterCells = 94;
extern const std::uint16_t kPairCharacters[47 * kCharacterCells];

// Characters that stand for a pair beside its own, such as the full-width
// tilde that a Windows keyboard types for the wave dash of 0xA1 0xC1.
struct CharacterAlias {
  std::uint16_t character;
  std::uint8_t lead;
  std::uint8_t trail;
};
extern const CharacterAlias kCharacterAliases[];
extern const std::size_t kCharacterAliasCount;

// The character of a pair, or 0.
inline std::uint16_t pair_character(std::uint8_t lead, std::uint8_t trail) {
  if (lead < 0xA1 || lead > 0xCF || trail < kFirstCharacterTrail || trail > kLastCharacterTrail) return 0;
  return kPairCharacters[static_cast<std::size_t>(lead - 0xA1) * kCharacterCells + (trail - kFirstCharacterTrail)];
}

// The pair a character stands for (its own or as an alias), or {0, 0} when
// the games have none.
std::array<std::uint8_t, 2> character_pair(char32_t character);

// The same for every character of the Basic Multilingual Plane, 0x10000
// entries: the lead byte in the high half, 0 for none.
const std::uint16_t* pairs_by_character();

}  // namespace zv
