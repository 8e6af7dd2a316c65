/*
 * Builds test text as a run of whole items, each appended to one byte vector. A fixed block
 * holding the codes and some awkward sequences comes first, and random items chosen by percentage
 * follow until the requested size is reached. Both stages share the "$" code writer, which takes
 * the generator as a callable and so continues the caller's sequence. The fixed block has its own
 * constant seed, so it is identical whatever seed the caller passes.
 */
#include "game_text.hpp"

#include <initializer_list>
#include <random>
#include <string_view>

namespace zvtest {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view kGlyphCodes = "#$0123456789@BCDFGHIOPSTUYabcdefgiklmnrstwxz";
constexpr std::string_view kZeroCodes = "HIJKLMNYZ";
constexpr std::string_view kDollarCodes = "ABCDFPRW";

void add(Bytes& text, std::initializer_list<int> bytes) {
  for (int b : bytes) text.push_back(static_cast<std::uint8_t>(b));
}

// One "$" code with arguments drawn by `random`.
template <class Random>
void dollar_code(Bytes& text, char code, Random& random) {
  add(text, {'$', code});
  if (code == 'C') {
    // Mostly the form the games write, "0" and a colour digit, and every other kind too.
    if (random() % 4 != 0) {
      add(text, {'0', static_cast<int>('1' + random() % 7)});
    } else {
      // A braced list is evaluated left to right, so the first draw is the first byte with every
      // compiler; plain function arguments would give no such order.
      add(text, {static_cast<int>(random() % 256), static_cast<int>(random() % 256)});
    }
  } else if (code == 'A' || code == 'B' || code == 'F') {
    // The two arguments can be any byte, including 0x00, '#' and '$', so a reader must skip them
    // by count. Codes outside these branches get no arguments.
    add(text, {static_cast<int>(random() % 256), static_cast<int>(random() % 256)});
  }
}

}  // namespace

Bytes every_text_code() {
  Bytes text;
  for (char code : kZeroCodes) add(text, {0x00, code});
  for (char code : kGlyphCodes) add(text, {'#', code});
  std::mt19937 rng(1);
  auto random = [&rng] { return static_cast<unsigned>(rng()); };
  for (char code : kDollarCodes) dollar_code(text, code, random);
  // Covers '0', '8' and '9' too, which the usual random form above does not draw.
  for (int digit = '0'; digit <= '9'; ++digit) add(text, {'$', 'C', '0', digit});
  add(text, {0x00, 0x00, 0x00, 0x00, 0x5A, 0x00, 0x00, 'A', 0x00, 'B'});  // zero runs, a lone zero
  add(text, {'#', 'A', '$', 'E', '#', 0xA4, 0xA2, '$', 0x00, 0x48});      // a lone "#" and "$"
  add(text, {0xA2, 0xAE, 0xA7, 0xB6, 0xA7, 0xF0, 0xA8, 0xA1, 0xA9, 0xA1, 0xA4, 0x00, 0xA3, '#'});
  add(text, {0x7F, 0x80, 0xA0, 0xD0, 0xFF, '[', ']', '\n', '\r', '\t', 0x01, 0x1F});
  return text;
}

Bytes game_text(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  auto random = [&rng] { return static_cast<unsigned>(rng()); };
  Bytes text = every_text_code();
  while (text.size() < size) {
    const unsigned pick = random() % 100;
    if (pick < 55) {  // a kana or kanji
      add(text, {static_cast<int>(0xA4 + random() % 44), static_cast<int>(0xA1 + random() % 94)});
    } else if (pick < 58) {  // a symbol, Cyrillic, Greek or box drawing, some with no character
      add(text, {static_cast<int>(0xA1 + random() % 8), static_cast<int>(0xA1 + random() % 94)});
    } else if (pick < 82) {
      int c = static_cast<int>(0x20 + random() % 0x5F);
      // A bare '#' or '$' here would turn the next item into its code or argument, so both become
      // blanks.
      if (c == '#' || c == '$') c = ' ';
      add(text, {c});
    } else if (pick < 85) {
      add(text, {'\n'});
    } else if (pick < 89) {
      add(text, {0x00, kZeroCodes[random() % kZeroCodes.size()]});
    } else if (pick < 95) {
      dollar_code(text, kDollarCodes[random() % kDollarCodes.size()], random);
    } else if (pick < 97) {
      add(text, {'#', kGlyphCodes[random() % kGlyphCodes.size()]});
    } else if (pick < 98) {
      // Writes 2 to 31 zeros.
      for (unsigned zeros = 2 + random() % 30; zeros > 0; --zeros) add(text, {0x00});
    } else if (pick < 99) {  // a pair with a trail byte outside 0xA1..0xFE
      add(text, {static_cast<int>(0xA1 + random() % 47), static_cast<int>(random() % 0xA1)});
    } else {
      add(text, {static_cast<int>(0x7F + random() % 0x22)});
    }
  }
  // The text is not cut to `size`: the longest item, 31 zeros, can overshoot by up to 30 bytes.
  return text;
}

}  // namespace zvtest
