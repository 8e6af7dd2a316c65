// The decoder on arbitrary bytes, compared with the literal history-file model:
// the whole output, its length, the header words and the damage flags. The
// same input is also decoded from a source that hands out awkward blocks and
// into an output that fails part way, which must stop cleanly on a prefix.
#include <cstddef>
#include <cstdint>

#include "expand.hpp"
#include "format.hpp"
#include "fuzz_support.hpp"
#include "io.hpp"
#include "literal_decoder.hpp"

namespace {

// Keeps the model cheap: larger expanded sizes are folded into this range.
constexpr std::uint32_t kMaxExpanded = (1u << 17) + 4096;

zvfuzz::Bytes with_bounded_expanded_size(const std::uint8_t* data, std::size_t size) {
  zvfuzz::Bytes packed(data, data + size);
  if (packed.size() >= zv::kHeaderSize) {
    const std::uint32_t expanded = zv::load_be32(packed.data() + 8);
    if (expanded > kMaxExpanded) zv::store_be32(packed.data() + 8, expanded % (kMaxExpanded + 1));
  } else if (packed.size() > 8) {
    // A header cut inside its third word: the missing bytes count as 0, so
    // only the high bytes present need taming.
    packed[8] = 0;
    if (packed.size() > 9) packed[9] &= 0x01;
  }
  return packed;
}

std::uint32_t header_word(const zvfuzz::Bytes& packed, std::size_t offset) {
  std::uint8_t word[4] = {};
  for (std::size_t i = 0; i < 4 && offset + i < packed.size(); ++i) word[i] = packed[offset + i];
  return zv::load_be32(word);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const zvfuzz::Bytes packed = with_bounded_expanded_size(data, size);
  const zvtest::LiteralDecoding model = zvtest::literal_decode(packed);

  zvfuzz::Bytes output;
  zv::ExpandResult result;
  {
    zv::MemorySource in(packed);
    zv::VectorSink out(output);
    result = zv::Expand(in, out);
  }
  zvfuzz::expect_same_bytes("expanded output", model.output, output);
  if (result.truncated != model.truncated)
    zvfuzz::mismatch("damage flag", 0, model.truncated, result.truncated);
  if (result.overstated != model.overstated)
    zvfuzz::mismatch("overstated flag", 0, model.overstated, result.overstated);
  if (result.addies.packed_size != header_word(packed, 0) ||
      result.addies.tail_size != header_word(packed, 4) ||
      result.addies.expanded_size != model.expanded_size) {
    zvfuzz::mismatch("header words");
  }

  zvfuzz::Bytes chunked_output;
  {
    zvfuzz::ChunkedSource in(packed);
    zv::VectorSink out(chunked_output);
    if (zv::Expand(in, out).truncated != model.truncated) zvfuzz::mismatch("damage flag, blocks");
  }
  zvfuzz::expect_same_bytes("expanded output, blocks", model.output, chunked_output);

  if (!output.empty()) {
    const std::size_t capacity = size % output.size();
    zvfuzz::FailingSink failing(capacity);
    zv::MemorySource in(packed);
    zv::Expand(in, failing);
    failing.flush();
    if (!failing.failed()) zvfuzz::mismatch("a failed write went unnoticed");
    zvfuzz::expect_same_bytes("output before a failed write", std::span(output).first(capacity),
                              failing.accepted());
  }
  return 0;
}
