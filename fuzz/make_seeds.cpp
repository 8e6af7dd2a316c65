// Writes the small seed corpora of the fuzz targets: zv_fuzz_seeds <folder>
// makes <folder>/<target>/ for every target. Everything is made here from a
// fixed random seed, so nothing large is kept in the repository.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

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
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(w >> shift));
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
  return 0;
}
