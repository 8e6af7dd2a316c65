// A whole packed file around the encoder: the provisional header, the token
// stream, the padding, and the final header words.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "encoder.hpp"
#include "format.hpp"
#include "io.hpp"

namespace zv {

struct PackedFile {
  PackedHeader header;           // the final words for offsets 0, 4 and 8
  std::uint32_t encoded_end = 0; // the write position after the last item: 4078 + the bytes encoded
};

// Writes `expanded_size` three times (big-endian), the token stream of the
// items `parser` chooses for `data` and the padding to `out`, and returns the
// final header. The caller stores packed_size and tail_size over the first two
// provisional words.
PackedFile write_packed(Source& data, std::uint32_t expanded_size, Sink& out,
                        const Parser& parser = greedy_parser());

// The complete packed file of `data`, in memory, with the items `parser` chooses.
std::vector<std::uint8_t> pack_bytes(std::span<const std::uint8_t> data,
                                     const Parser& parser = greedy_parser());

}  // namespace zv
