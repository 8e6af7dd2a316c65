// The ROM extractor's core: recognising an image, the games' profiles, the
// refusal messages, and the walk over a game's packed-file region that writes
// every packed file twice, as stored (the raw copy) and expanded.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace zv::extract {

// Where a game keeps its packed files and how their copies are named.
struct GameProfile {
  std::uint32_t region_start = 0;
  std::uint32_t region_end = 0;  // the walk goes on while the search start is below it
  std::string suffix;            // appended to the search start in hexadecimal
};

GameProfile zorvan_profile();     // game byte 0x58
GameProfile zorvan_v2_profile();  // game byte 0x5A

inline constexpr long kGameByteOffset = 61;  // second character of the cartridge's game id

// The profile of the game whose byte at offset 61 is `game_byte` (-1: the image
// is too short to have one); nullopt for any other game.
std::optional<GameProfile> profile_for_game_byte(int game_byte);

// The refusal code for an image's first byte (-1: an empty file): 0 for a
// native big-endian image, 2 or 3 for the two byte-swapped orders, 1 otherwise.
int byte_order_code(int first_byte);

// What erratta prints for `code` before its wait: nothing for 0, the text of
// codes 1 to 4, and the unknown-error text for every other code.
std::string erratta_message(int code);

inline constexpr const char* kEnterPrompt = "\n\tPress ENTER to quit.\n";

// The fixed stretches the walk jumps over: when a packed file ends exactly at
// `after`, the next search starts at `resume`.
struct SkipEntry {
  std::uint32_t after;
  std::uint32_t resume;
};
inline constexpr SkipEntry kSkipTable[] = {
    {0x3199F4, 0x31C290}, {0x3FAE64, 0x41F7D0}, {0x435FB4, 0x44B8B0},
    {0x673CA0, 0x84F930}, {0x897538, 0x8D7300},
};

// `current` after the skip table: the first entry that matches applies.
std::uint32_t apply_skip_table(std::uint32_t current);

struct WalkFolders {
  std::string base;  // the folder that holds both output folders; empty: the working directory
  std::string binaries = "binaries";
  std::string decompressed = "decompressed";
};

enum class WalkEnd {
  kRegionDone,       // the search start reached the region end
  kImageEnded,       // the image ended while the next header was sought
  kFileRunsPastEnd,  // a packed file's size reaches past the image's end
  kWriteFailed,      // a folder or an output could not be created or written
};

struct WalkResult {
  WalkEnd end = WalkEnd::kRegionDone;
  std::string message;  // one line (without line end) describing any end but kRegionDone
};

// Walks `profile`'s region of the open `image` (named `image_name`, which no
// output may overwrite), writing the raw copies and the expanded files into the
// two folders, which are created when missing. Prints one "%X\n" progress line
// per packed file on `progress` unless it is null.
WalkResult walk(std::FILE* image, const std::string& image_name, const GameProfile& profile,
                const WalkFolders& folders, std::FILE* progress);

}  // namespace zv::extract
