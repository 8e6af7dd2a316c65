// A literal model of the history-file decoder, for use as the oracle of the
// tests: the history is a growing file image, every reference byte is a seek
// and a read, and a read at or past the end yields the end-of-file mark as
// 0xFF. An input that ends before its stream does keeps only what the items
// decoded before the first one that read past its end; a header that promises
// more than its stream's length can give keeps only what the items gave.
#pragma once

#include <cstdint>
#include <vector>

namespace zvtest {

struct LiteralDecoding {
  std::vector<std::uint8_t> output;  // the first `output_limit` bytes of the output at most
  std::uint32_t expanded_size = 0;   // the header's expanded_size
  std::uint64_t length = 0;          // the whole output's length, `output_limit` aside
  bool truncated = false;
  bool overstated = false;           // expanded_size beyond what a stream of its length can give
};

LiteralDecoding literal_decode(const std::vector<std::uint8_t>& packed,
                               std::uint64_t output_limit = UINT64_MAX);

}  // namespace zvtest
