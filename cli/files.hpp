#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace zv {

// Opens a file for reading in binary mode. A folder counts as a file that cannot
// be opened, as it does on Windows, so every program asks again for a name.
std::FILE* open_input(const std::string& name);

// Moves `file` to `offset` from its start, past 2 GiB too; false when it cannot.
bool seek_to(std::FILE* file, std::uint64_t offset);

// Flushes and closes `file`; false when anything written to it was lost, with
// errno telling why (the first failure, flush or close).
bool flush_and_close(std::FILE* file);

}  // namespace zv
