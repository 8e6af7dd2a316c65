// pack_tree INPUT OUTPUT: packs INPUT with the classic tree encoder, for the
// whole-process comparison with zvpack (see process_bench.cpp).
#include <cstdio>
#include <vector>

#include "tree_encoder.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: pack_tree INPUT OUTPUT\n", stderr);
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  if (in == nullptr) return 1;
  std::vector<std::uint8_t> data;
  std::uint8_t block[1 << 16];
  for (std::size_t got = 0; (got = std::fread(block, 1, sizeof block, in)) > 0;) data.insert(data.end(), block, block + got);
  std::fclose(in);
  const std::vector<std::uint8_t> packed = zvbench::tree_pack(data);
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) return 1;
  const bool written = std::fwrite(packed.data(), 1, packed.size(), out) == packed.size();
  return std::fclose(out) == 0 && written ? 0 : 1;
}
