// A literal model of the original decoder, for use as the oracle of the tests:
// the history is a growing file image, every reference byte is a seek and a
// read, and a read at or past the end yields the end-of-file mark as 0xFF.
#pragma once

#include <cstdint>
#include <vector>

namespace zvtest {

struct LiteralDecoding {
  std::vector<std::uint8_t> output;  // the first `output_limit` bytes of the output at most
  std::uint32_t expanded_size = 0;   // the full output length the header asks for
  bool truncated = false;
};

LiteralDecoding literal_decode(const std::vector<std::uint8_t>& packed,
                               std::uint64_t output_limit = UINT64_MAX);

}  // namespace zvtest
