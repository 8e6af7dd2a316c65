// Writes the small seed corpora of the fuzz targets: zv_fuzz_seeds <folder>
// makes <folder>/<target>/ for every target. Everything is made here from a
// fixed random seed, so nothing large is kept in the repository.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bps.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes from_hex(const char* text) {
  Bytes bytes;
  unsigned value = 0;
  int digits = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    const char c = *p;
    int nibble = -1;
    if (c >= '0' && c <= '9') nibble = c - '0';
    if (c >= 'A' && c <= 'F') nibble = c - 'A' + 10;
    if (nibble < 0) continue;
    value = value * 16 + static_cast<unsigned>(nibble);
    if (++digits == 2) {
      bytes.push_back(static_cast<std::uint8_t>(value));
      value = 0;
      digits = 0;
    }
  }
  return bytes;
}

void put_be32(Bytes& bytes, std::uint32_t w) {
  for (int shift = 24; shift >= 0; shift -= 8)
    bytes.push_back(static_cast<std::uint8_t>(w >> shift));
}

// A packed file around `tokens`: the header words, the stream and its padding.
Bytes packed_file(const Bytes& tokens, std::uint32_t expanded_size) {
  const auto stream = static_cast<std::uint32_t>(tokens.size());
  const std::uint32_t padded = (12 + stream + 3) / 4 * 4;
  Bytes file;
  put_be32(file, padded);
  put_be32(file, 4 + stream);
  put_be32(file, expanded_size);
  file.insert(file.end(), tokens.begin(), tokens.end());
  while (file.size() < padded) file.push_back(tokens.empty() ? 0 : tokens.back());
  return file;
}

// A token stream of random groups: literals, and references that mostly reach
// bytes already produced. Returns the stream; `produced` gets the item output length.
Bytes random_tokens(std::mt19937& rng, int groups, std::uint32_t& produced) {
  auto random = [&rng]() { return static_cast<std::uint32_t>(rng()); };
  Bytes tokens;
  produced = 0;
  for (int g = 0; g < groups; ++g) {
    const auto flags = static_cast<std::uint8_t>(random());
    tokens.push_back(flags);
    for (int item = 0; item < 8; ++item) {
      if (flags & (1u << item)) {
        tokens.push_back(static_cast<std::uint8_t>("ZORVAN text "[random() % 12]));
        produced += 1;
      } else {
        const std::uint32_t length = 3 + random() % 16;
        const std::uint32_t distance = 1 + random() % (produced + 8);
        const std::uint32_t ring = (4078 + produced - distance) & 0xFFF;
        tokens.push_back(static_cast<std::uint8_t>(ring));
        tokens.push_back(static_cast<std::uint8_t>(((ring >> 8) << 4) | (length - 3)));
        produced += length;
      }
    }
  }
  return tokens;
}

void expand_seeds(std::vector<Bytes>& seeds) {
  // Hand-made files: a reference at distance 1, distance 0, a source before the
  // history, a size beyond the data, a wrapping tail size, bytes after the end,
  // a header cut short and an empty file.
  for (const char* hex : {
           "00000010 00000008 0000000A 01 41 EEF6",
           "00000010 00000008 00000004 01 41 EFF0",
           "00000010 00000007 00000005 00 FDF2 F2",
           "00000018 0000000D 0000000C FF 4142434445464748 484848",
           "00000010 FFFFFFF8 00000003 FF 414243",
           "00000010 00000008 0000000A 01 41 EEF6 1122334455",
           "00000010 00000008",
           "",
       }) {
    seeds.push_back(from_hex(hex));
  }
  std::mt19937 rng(20240601);
  for (int groups : {1, 2, 5, 17, 60}) {
    std::uint32_t produced = 0;
    const Bytes tokens = random_tokens(rng, groups, produced);
    seeds.push_back(packed_file(tokens, produced));
    Bytes cut = packed_file(tokens, produced + 40);
    cut.resize(cut.size() / 2);  // damaged: ends inside the token stream
    seeds.push_back(cut);
  }
}

Bytes text_bytes(const char* text) {
  Bytes bytes;
  for (const char* p = text; *p != '\0'; ++p) bytes.push_back(static_cast<std::uint8_t>(*p));
  return bytes;
}

void press_seeds(std::vector<Bytes>& seeds) {
  // Empty data, runs that reach into the prefill, a match that runs into its
  // own output, the oldest of equal matches, and data with long-range repeats.
  for (const char* hex : {"", "41", "4142", "414243", "0000000000", "00000041",
                          "6162635861626359616263", "0102030401020304"}) {
    seeds.push_back(from_hex(hex));
  }
  seeds.push_back(Bytes(36, 0));
  seeds.push_back(Bytes(20, 0x41));
  seeds.push_back(text_bytes("the quick brown fox jumps over the quick brown dog; the end"));
  std::mt19937 rng(77);
  Bytes random_block(300);
  for (auto& b : random_block) b = static_cast<std::uint8_t>(rng() % 4);
  seeds.push_back(random_block);
  Bytes half(1500);
  for (auto& b : half) b = static_cast<std::uint8_t>(rng());
  Bytes repeated(2 * half.size());
  for (std::size_t i = 0; i < repeated.size(); ++i) repeated[i] = half[i % half.size()];
  seeds.push_back(repeated);
  // Long repeats (see press_fuzz.cpp): zeros with a byte changed, a period
  // of 3 with two, a period of 9.
  for (const char* hex : {"A5 00 00 10 20 00 07", "A5 02 61 62 63 80 01 10 01 20 00 40",
                          "A5 08 01 02 03 04 05 06 07 08 09 FF"}) {
    seeds.push_back(from_hex(hex));
  }
}

void smallest_seeds(std::vector<Bytes>& seeds) {
  // The encoder's seeds, and data where the smallest parse is not the greedy
  // one: a literal that lets an 18-byte reference follow, one item fewer
  // saving a flag byte, runs into the prefill, and a long text whose paths
  // meet again and again.
  press_seeds(seeds);
  seeds.push_back(text_bytes("abcXbcdefghijklmnopqrsabcdefghijklmnopqrs"));
  Bytes letters = text_bytes("ABCDEFGHIJKLMN");
  letters.resize(letters.size() + 20, 0);
  seeds.push_back(letters);
  seeds.push_back(Bytes(20, 0));
  Bytes story;
  while (story.size() < 1800) {
    const Bytes line = text_bytes("the sword of the castle is the sword that they said was one. ");
    story.insert(story.end(), line.begin(), line.end());
    story.push_back(static_cast<std::uint8_t>('a' + story.size() % 26));
  }
  seeds.push_back(story);
}

void transpose_seeds(std::vector<Bytes>& seeds) {
  // Colour codes of both kinds, a zero run, glyphs, the "$" sequences, a lead
  // byte with its trail byte (and one without), bytes that are dropped, and
  // every escape cut short at the end.
  for (const char* hex : {
           "00 48 41 00 49 42 00 59 00 5A 00 41",
           "00 00 00 48 41 00 00",
           "23 23 23 41 23 4F 23 7A 23",
           "24 41 01 02 24 43 00 31 24 43 00 39 24 44 24 50 24 52 24 57 24 46 24",
           "A4 A2 A5 A2 A1 A1 CF FE A7 A1 A8 A1 A2 AE A4 00 A3 23 A4",
           "7F 41 80 42 A0 43 D0 44 FF 45",
           "3C 26 0A 0D 41",
           "24 43 00",
           "24 41 01",
           "00",
       }) {
    seeds.push_back(from_hex(hex));
  }
  seeds.push_back(text_bytes("Hello $Pworld$R#0 and $W goodbye"));
}

void script_seeds(std::vector<Bytes>& seeds) {
  // Game text of every kind, with a jump word inside, at the end and past it;
  // and scripts, good and bad: tags of every form, header lines, line ends
  // of both kinds, a byte-order mark, characters in and outside the set.
  transpose_seeds(seeds);
  for (const char* hex : {
           "00000010 00000008 0000000E 41424344",
           "00000010 00000008 00000010",
           "00000010 00000008 FFFFFFFF 41",
           "00000010 00000008 00000005 A4A2 2341 2450",
           "5B 5B 5D 0A 0D 0A 09 01 7F",
           "A7F0 A2E2 A8A1 A9A1 A1C1 A1F1",
       }) {
    seeds.push_back(from_hex(hex));
  }
  for (const char* script : {
           "Hi[blue] [[x]\n[page]\n\xE3\x81\x82[glyph 4F][zeros 3]\n",
           "[header 00 00 00 10 00 00 00 08 00 00 00 0E 41 42]\r\nCD\r\n",
           "\xEF\xBB\xBF[player 01 AB][player2 00 00][colour 3][colour-code 78 31][char-image 12 34]",
           "[darken]\n[line-break]\r\n[press-a]x[soft-break]\n\n[red2][deep-blue]",
           "[pair A7 F0][byte FF][zeros 18446744073709551615",
           "[bleu] [glyph 41] [colour 8] #O $P [zeros 2]H \xC3\xA9 \xFF [player 01]x",
           "\xEF\xBD\x9E\xE2\x88\xA5 a\rb [header 00]",
       }) {
    seeds.push_back(text_bytes(script));
  }
}

void walk_seeds(std::vector<Bytes>& seeds) {
  // Small images of packed files back to back, behind zero words of any
  // length, with a size that is no multiple of 4, and cut off at the end.
  std::mt19937 rng(4242);
  for (int files : {1, 2, 4, 7}) {
    Bytes image;
    for (int f = 0; f < files; ++f) {
      for (std::uint32_t zeros = static_cast<std::uint32_t>(rng() % 3) * 4; zeros > 0; --zeros)
        image.push_back(0);
      std::uint32_t produced = 0;
      const Bytes tokens = random_tokens(rng, 1 + static_cast<int>(rng() % 6), produced);
      const Bytes file = packed_file(tokens, produced);
      image.insert(image.end(), file.begin(), file.end());
    }
    image.resize(image.size() + 4 * (rng() % 8), 0);
    seeds.push_back(image);
    Bytes cut = image;
    cut.resize(cut.size() * 2 / 3 + 1);
    seeds.push_back(cut);
  }
  seeds.push_back(from_hex("00000000 00000000 00000007 41"));
  seeds.push_back(Bytes(64, 0));
}

// One input of the patch target: the property, the split, and the two parts.
Bytes patch_input(std::uint8_t property, const Bytes& a, const Bytes& b) {
  Bytes input(3 + a.size() + b.size());
  input[0] = property;
  input[1] = static_cast<std::uint8_t>(a.size());
  input[2] = static_cast<std::uint8_t>(a.size() >> 8);
  std::copy(a.begin(), a.end(), input.begin() + 3);
  std::copy(b.begin(), b.end(), input.begin() + 3 + static_cast<std::ptrdiff_t>(a.size()));
  return input;
}

void bps_seeds(std::vector<Bytes>& seeds) {
  // Pairs whose patches hold every action: an edit in place, an insertion, a
  // deletion, a moved block, repeated new bytes, a run, empty sides.
  std::mt19937 rng(1717);
  auto random_block = [&rng](std::size_t size) {
    Bytes block(size);
    for (auto& b : block) b = static_cast<std::uint8_t>(rng());
    return block;
  };
  auto join = [](std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  const Bytes x = random_block(300);
  const Bytes y = random_block(200);
  const Bytes z = random_block(40);
  const Bytes source = join({x, y});
  std::vector<std::pair<Bytes, Bytes>> pairs = {
      {source, source},
      {source, join({x, z, y})},
      {source, join({y, x})},
      {source, join({Bytes(x.begin(), x.begin() + 100), y})},
      {source, join({x, z, z, z, Bytes(50, 0), y})},
      {source, {}},
      {{}, join({z, z})},
      {text_bytes("the quick brown fox"), text_bytes("the quick red fox, the quick red fox")},
  };
  for (const auto& [a, b] : pairs) {
    const Bytes patch = zv::create_patch(a, b);
    seeds.push_back(patch_input(0, a, patch));
    // The body alone: without "BPS1", the source's size and the checksums.
    std::size_t skip = 4 + 1;
    while ((patch[skip - 1] & 0x80) == 0) ++skip;
    seeds.push_back(patch_input(1, a, Bytes(patch.begin() + static_cast<std::ptrdiff_t>(skip),
                                             patch.end() - 12)));
    seeds.push_back(patch_input(2, a, b));
  }
  // Hand-made bodies for the source "ab": a copy that overlaps its output,
  // source copies both ways, and actions that read outside the source, before
  // the output's start and past the patch's end.
  for (const char* hex : {"8A 80 81 41 A3 80", "82 80 82 82 82 85", "84 80 8C", "82 80 81 41 83 83",
                          "85 80 91 41"}) {
    seeds.push_back(patch_input(1, text_bytes("ab"), from_hex(hex)));
  }
  seeds.push_back(patch_input(0, text_bytes("ab"), text_bytes("BPS1")));
  // Edit lists (what, where, how many): bytes changed every few, a deletion,
  // nearby source bytes, new bytes.
  const Bytes base = random_block(3000);
  for (const char* hex : {"07 10 00 05", "0B 00 01 03  01 40 02 02  0A 00 03 20  00 20 00 02 41 42 43",
                          "FE 30 00 40  02 30 00 10  FF 00 00 09"}) {
    seeds.push_back(patch_input(3, base, from_hex(hex)));
  }
}

void write_seeds(const std::filesystem::path& folder, const std::vector<Bytes>& seeds) {
  std::filesystem::create_directories(folder);
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    std::ofstream file(folder / ("seed-" + std::to_string(i)), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(seeds[i].data()),
               static_cast<std::streamsize>(seeds[i].size()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zv_fuzz_seeds <folder>\n");
    return 2;
  }
  const std::filesystem::path root = argv[1];
  std::vector<Bytes> seeds;
  expand_seeds(seeds);
  write_seeds(root / "expand", seeds);
  seeds.clear();
  press_seeds(seeds);
  write_seeds(root / "press", seeds);
  seeds.clear();
  smallest_seeds(seeds);
  write_seeds(root / "smallest", seeds);
  seeds.clear();
  transpose_seeds(seeds);
  write_seeds(root / "transpose", seeds);
  seeds.clear();
  script_seeds(seeds);
  write_seeds(root / "script", seeds);
  seeds.clear();
  walk_seeds(seeds);
  write_seeds(root / "walk", seeds);
  seeds.clear();
  bps_seeds(seeds);
  write_seeds(root / "bps", seeds);
  return 0;
}
