#pragma once

#include <cstdint>
#include <cstdio>

namespace zv {

// Length of an open stream, past 4 GiB too (0 when it cannot be told); the
// stream's position is left where it was.
std::uint64_t filesize(std::FILE* stream);

}  // namespace zv
