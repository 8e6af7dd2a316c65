// zvsample: writes a synthetic ROM image of either game, its region filled with
// packed files of random well-formed tokens and of game-like text, for trying
// the programs out.
// Usage: zvsample zv|zvv2 OUTPUT [SEED]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sample_image.hpp"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: zvsample zv|zvv2 OUTPUT [SEED]\n");
    return 2;
  }
  const std::string game = argv[1];
  const bool sequel = game == "zvv2";
  if (!sequel && game != "zv") {
    std::fprintf(stderr, "zvsample: the game is zv or zvv2, not %s\n", argv[1]);
    return 2;
  }
  std::mt19937 rng(argc > 3 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)) : 1u);
  const std::uint32_t start = sequel ? 0x30B480 : 0x2E2540;
  const std::uint32_t end = sequel ? 0x980340 : 0x657F14;
  const std::size_t size = sequel ? 12u << 20 : 8u << 20;

  zvsample::Bytes image = zvsample::blank_image(sequel ? 0x5A : 0x58, size);
  zvsample::fill_junk(image, 0x1000, start, rng);
  const auto placed = zvsample::fill_region(image, start, end, rng);
  zvsample::fill_junk(image, end, image.size(), rng);

  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr || std::fwrite(image.data(), 1, image.size(), out) != image.size() ||
      std::fclose(out) != 0) {
    std::fprintf(stderr, "zvsample: could not write %s\n", argv[2]);
    return 1;
  }
  std::size_t text_files = 0;
  for (const zvsample::Placed& file : placed) text_files += file.text ? 1 : 0;
  std::printf("%s: a %zu-byte image with %zu packed files in its region, %zu of them game-like text\n", argv[2],
              image.size(), placed.size(), text_files);
  return 0;
}
