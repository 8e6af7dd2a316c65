// The transposer on arbitrary bytes under every option set. Besides running
// clean, it must give the same page from awkward input blocks as from one
// block (bytes it puts back may straddle a block boundary), and the option
// bits may only change what they own: the messages bit nothing, the colour-off
// bit only colour tags, the jump bit only the line breaks of unknown codes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "fuzz_support.hpp"
#include "io.hpp"
#include "transpose.hpp"

namespace {

constexpr int kColourOff = 1;
constexpr int kMessages = 2;
constexpr int kJump = 8;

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

// The page without the texts the colour-off and jump bits control.
zvfuzz::Bytes without_optional_texts(const zvfuzz::Bytes& page) {
  static constexpr std::array<std::string_view, 9> kOptional = {
      "<font color=6666FF>", "<font color=FF0000>", "<font color=FF00FF>",
      "<font color=00FF00>", "<font color=0000FF>", "<font color=FFCC00>",
      "<font color=000000>", "<font color=FFFFFF>", "<br>\n"};
  const std::string_view text(reinterpret_cast<const char*>(page.data()), page.size());
  zvfuzz::Bytes kept;
  std::size_t i = 0;
  while (i < text.size()) {
    bool skipped = false;
    for (std::string_view optional : kOptional) {
      if (text.substr(i, optional.size()) == optional) {
        i += optional.size();
        skipped = true;
        break;
      }
    }
    if (!skipped) kept.push_back(static_cast<std::uint8_t>(text[i++]));
  }
  return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> text(data, size);
  const zvfuzz::Bytes plain = page_body(text, 0, false);
  const zvfuzz::Bytes plain_core = without_optional_texts(plain);
  for (int options : {0, kColourOff, kMessages, kJump, kColourOff | kMessages, kColourOff | kJump,
                      kMessages | kJump, kColourOff | kMessages | kJump}) {
    const zvfuzz::Bytes page = page_body(text, options, false);
    zvfuzz::expect_same_bytes("page from blocks", page, page_body(text, options, true));
    zvfuzz::expect_same_bytes("page with the messages bit", page_body(text, options & ~kMessages, false), page);
    zvfuzz::expect_same_bytes("page outside what the options control", plain_core, without_optional_texts(page));
  }
  return 0;
}
