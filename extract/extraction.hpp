// zvextract's side of the walk: the refusal texts, and the pass over a region
// that writes every packed file twice, as stored (the raw copy, in "binaries")
// and expanded (in "decompressed"), with the progress lines and the messages.
// What an image is and where its packed files lie is the ROM layer's.
#pragma once

#include <cstdio>
#include <string>

#include "rom.hpp"

namespace zv::extract {

// The refusal code for an image's first byte (-1: an empty file): 0 for a
// native big-endian image, 2 or 3 for the two byte-swapped orders, 1 otherwise.
int byte_order_code(int first_byte);

// The refusal code of a game byte (-1: the image is too short to have one):
// 0 for one of the two games, 4 otherwise.
int game_code(int game_byte);

// What erratta prints for `code` before its wait: nothing for 0, the text of
// codes 1 to 4, and the unknown-error text for every other code.
std::string erratta_message(int code);

inline constexpr const char* kEnterPrompt = "\n\tPress ENTER to quit.\n";

// Walks `profile`'s region of `image` (named `image_name`, which no output may
// overwrite), writing the raw copies and the expanded files into "binaries"
// and "decompressed" of the working directory, which are created when
// missing. Prints one "%X\n" progress line per packed file on `progress`
// unless it is null, and reports on standard error, for `program`, every
// packed file cut short by its own size and the way a walk that stops early
// ended. Returns the exit status: 0, kExitDamagedInput or kExitWriteFailed.
int extract_region(rom::ImageSource& image, const std::string& image_name,
                   const rom::Profile& profile, const char* program, std::FILE* progress);

}  // namespace zv::extract
