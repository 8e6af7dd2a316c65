#pragma once

#include <cstdint>
#include <cstdio>

namespace zv {

// Length of an open stream; the stream's position is left where it was.
std::uint32_t filesize(std::FILE* stream);

}  // namespace zv
