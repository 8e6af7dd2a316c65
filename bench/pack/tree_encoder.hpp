// The classic encoder of this format, for the benchmarks to compare with: the
// 4096-byte ring of the 1989 design with one binary search tree of the window's
// strings per first byte, each string inserted as it enters and deleted as it
// leaves. Its choices differ from ours (among equally long matches it keeps
// the newest, and its window is 4078 bytes), but its streams are of the same
// format and expand to the same data.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zvbench {

// The complete packed file of `data`: the header, the token stream of the tree
// encoder, and the padding, laid out as zvpack lays them out.
std::vector<std::uint8_t> tree_pack(std::span<const std::uint8_t> data);

}  // namespace zvbench
