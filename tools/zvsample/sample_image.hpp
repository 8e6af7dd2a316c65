// Synthetic ROM images for the extractor's tests, benchmark and demo: packed
// files made of literal groups or of random well-formed tokens, and game-like
// text files, placed in a game's region the way a real image holds them. No
// game data is involved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

namespace zvsample {

using Bytes = std::vector<std::uint8_t>;

// A packed file around `tokens`, a token stream that produces `expanded_size`
// bytes: the header words, the stream, and padding that repeats its last byte.
Bytes wrap_token_stream(const Bytes& tokens, std::uint32_t expanded_size);

// A packed file holding `data` in literal groups only.
Bytes literal_packed_file(std::span<const std::uint8_t> data);

// A well-formed packed file of random literals and references (distances of
// 1 to 4095, prefill included) that expands to `expanded_size` bytes.
Bytes random_packed_file(std::mt19937& rng, std::uint32_t expanded_size);

// A literal-only packed file whose packed_size is exactly `packed_size`
// (a multiple of 4, at least 12).
Bytes packed_file_of_size(std::mt19937& rng, std::uint32_t packed_size);

// `size` zero bytes that begin like a native-order cartridge image and carry
// `game_byte` at offset 61.
Bytes blank_image(std::uint8_t game_byte, std::size_t size);

// The CRC-32 (reflected polynomial 0xEDB88320) of the boot chips' boot code,
// bytes 0x40..0xFFF of an image.
inline constexpr std::uint32_t kBootCrc6101 = 0x6170A4A1;
inline constexpr std::uint32_t kBootCrc6102 = 0x90BB6CB5;
inline constexpr std::uint32_t kBootCrc6103 = 0x0B050EE0;
inline constexpr std::uint32_t kBootCrc6105 = 0x98BC2C86;
inline constexpr std::uint32_t kBootCrc6106 = 0xACC8580A;

// Fills bytes 0x40..0xFFF of `image` (at least 0x1000 bytes) with random boot
// code whose CRC-32 is `crc`: the last four bytes are chosen to make it so.
void forge_boot_code(Bytes& image, std::uint32_t crc, std::mt19937& rng);

// Bytes 1 to 255 over [from, to): data the walk must never take for packed files.
void fill_junk(Bytes& image, std::size_t from, std::size_t to, std::mt19937& rng);

// Writes `file` at `offset`, growing the image when needed; returns the offset past it.
std::uint32_t put(Bytes& image, std::uint32_t offset, const Bytes& file);

// The stretches the games' region skips: a file ending at `after` is followed by `resume`.
struct Stretch {
  std::uint32_t after;
  std::uint32_t resume;
};
inline constexpr Stretch kStretches[] = {
    {0x3199F4, 0x31C290}, {0x3FAE64, 0x41F7D0}, {0x435FB4, 0x44B8B0},
    {0x673CA0, 0x84F930}, {0x897538, 0x8D7300},
};

// One packed file as the walk should meet it.
struct Placed {
  std::uint32_t search_start;  // where its search begins: what its names carry
  std::uint32_t header;        // where it lies
  std::uint32_t packed_size;
  bool text = false;           // game-like text (some after a header with a jump word)
};

struct FillOptions {
  std::uint32_t min_expanded = 2 * 1024;
  std::uint32_t max_expanded = 40 * 1024;
  unsigned gap_percent = 25;  // files preceded by a few zero words
  bool end_at_stretches = true;  // false: files run over stretch starts like any offset
  unsigned text_percent = 8;     // files of game-like text, packed in literal groups
};

// Game-like text (every code of the games' text among characters and ASCII)
// of about `size` bytes; with `jump_word`, after a header of big-endian words
// whose third, the jump word, points at the text.
Bytes text_file(std::mt19937& rng, std::uint32_t size, bool jump_word);

// Fills [from, until) with packed files and zero gaps; text_percent of them
// hold text_file()s, half of those with a jump word. A file ends exactly at
// every stretch start within that range (the stretch is filled with junk and
// the next file is sought from its resume offset) and at `until`.
// `from`, `until` and the stretches must be multiples of 4.
std::vector<Placed> fill_region(Bytes& image, std::uint32_t from, std::uint32_t until,
                                std::mt19937& rng, const FillOptions& options = {});

}  // namespace zvsample
