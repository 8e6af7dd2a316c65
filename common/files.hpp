#pragma once

#include <cstdio>
#include <string>

namespace zv {

// Opens a file for reading in binary mode. A folder counts as a file that cannot
// be opened, as it does on Windows, so every program asks again for a name.
std::FILE* open_input(const std::string& name);

// Creates or empties `name` for reading and writing in binary mode ("wb+"),
// refusing, like a file that cannot be created, the input it would destroy.
std::FILE* open_output(const std::string& name, const std::string& input_name);

// Flushes and closes `file`; false when anything written to it was lost, with
// errno telling why (the first failure, flush or close).
bool flush_and_close(std::FILE* file);

}  // namespace zv
