// The transposer on arbitrary bytes under every option set: its page body must
// equal the literal model's byte for byte, and must not change when the input
// arrives in awkward blocks (bytes it puts back may straddle a block's end).
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_support.hpp"
#include "io.hpp"
#include "transpose.hpp"
#include "transpose_model.hpp"

namespace {

zvfuzz::Bytes page_body(std::span<const std::uint8_t> text, int options, bool in_blocks) {
  zvfuzz::Bytes page;
  zv::VectorSink out(page);
  if (in_blocks) {
    zvfuzz::ChunkedSource in(text);
    zv::transpose(in, out, options);
  } else {
    zv::MemorySource in(text);
    zv::transpose(in, out, options);
  }
  out.flush();
  return page;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> text(data, size);
  // The messages bit (2) is in the set too: the conversion must ignore it.
  for (int options = 0; options < 16; ++options) {
    if ((options & 4) != 0) continue;  // bit 4 is not an option
    const std::string expected = zvfuzz::TextModel(text, options).page_body();
    const zvfuzz::Bytes page = page_body(text, options, false);
    zvfuzz::expect_same_bytes(
        "page body against the model",
        std::span(reinterpret_cast<const std::uint8_t*>(expected.data()), expected.size()), page);
    zvfuzz::expect_same_bytes("page body from blocks", page, page_body(text, options, true));
  }
  return 0;
}
