#include "literal_decoder.hpp"

#include <algorithm>
#include <cstdint>

namespace zvtest {

namespace {

// The input as a stream: reads stop at its end, which gives -1.
struct InputStream {
  const std::vector<std::uint8_t>& bytes;
  std::size_t position = 0;
  int get() { return position < bytes.size() ? bytes[position++] : -1; }
};

// The history file: seek, read and append one byte at a time.
struct HistoryFile {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(4078, 0);
  std::size_t position = 4078;
  void seek(std::int32_t offset) {  // a negative offset fails and leaves the position alone
    if (offset >= 0) position = static_cast<std::size_t>(offset);
  }
  void seek_end() { position = bytes.size(); }
  std::uint8_t read() {  // the end-of-file mark stored in a byte
    if (position >= bytes.size()) return 0xFF;
    return bytes[position++];
  }
  void append(std::uint8_t b) {
    bytes.push_back(b);
    position = bytes.size();
  }
};

// One reference; false when its bytes were not both in the input.
bool suck(InputStream& in, HistoryFile& history) {
  const int b0 = in.get();
  const int b1 = in.get();
  std::uint32_t addy = b0 < 0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(b0);
  std::uint32_t range = b1 < 0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(b1);
  addy += (range >> 4) << 8;
  range = (range & 0x0Fu) + 3;
  const auto w = static_cast<std::uint32_t>(history.bytes.size());
  addy += w & 0xFFFFF000u;
  if (w < addy) addy -= 0x1000;
  for (std::uint32_t y = 0; y < range; ++y) {
    history.seek(static_cast<std::int32_t>(addy + y));
    const std::uint8_t buffer = history.read();
    history.seek_end();
    history.append(buffer);
  }
  return b0 >= 0 && b1 >= 0;
}

std::uint32_t big_endian(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

LiteralDecoding literal_decode(const std::vector<std::uint8_t>& packed, std::uint64_t output_limit) {
  InputStream in{packed};
  std::uint8_t header[12] = {};
  for (int i = 0; i < 12; ++i) {
    const int b = in.get();
    if (b < 0) break;
    header[i] = static_cast<std::uint8_t>(b);
  }
  const std::uint32_t tail_size = big_endian(header + 4);
  const std::uint32_t expanded_size = big_endian(header + 8);

  HistoryFile history;
  std::size_t kept_end = SIZE_MAX;  // the history's length before the first item that read past the end
  while (in.position < static_cast<std::uint32_t>(tail_size + 8u) && in.position < packed.size()) {
    std::uint8_t lead = static_cast<std::uint8_t>(in.get());
    for (int x = 0; x < 8; ++x) {
      const std::size_t item_start = history.bytes.size();
      bool whole = true;
      if (lead & 1) {
        const int trick = in.get();
        whole = trick >= 0;
        history.append(trick < 0 ? 0xFF : static_cast<std::uint8_t>(trick));
      } else {
        whole = suck(in, history);
      }
      if (!whole) kept_end = std::min(kept_end, item_start);
      lead = static_cast<std::uint8_t>(lead >> 1);
    }
  }

  LiteralDecoding result;
  result.expanded_size = expanded_size;
  result.truncated = packed.size() < 12 || in.position < static_cast<std::uint32_t>(tail_size + 8u);
  // No stream can give more than 144 bytes (eight references of 18) for each
  // 17 of its bytes (their flag byte and the references), and one group more.
  const std::uint32_t stream_end = tail_size + 8u;
  const std::uint64_t stream_bytes = stream_end > 12 ? stream_end - 12 : 0;
  result.overstated = expanded_size > stream_bytes * 144 / 17 + 144;
  // A complete stream gives expanded_size bytes, 0xFF past the history's end,
  // unless its header overstates it: then only what the items gave; a
  // truncated one only what was decoded before the first item that went past the end.
  std::uint64_t length = expanded_size;
  if (!result.truncated && result.overstated) {
    length = std::min<std::uint64_t>(length, history.bytes.size() - 4078);
  } else if (result.truncated) {
    const std::size_t decoded = std::min(kept_end, history.bytes.size()) - 4078;
    length = std::min<std::uint64_t>(length, decoded);
  }
  result.length = length;
  const std::uint64_t count = std::min<std::uint64_t>(length, output_limit);
  result.output.reserve(static_cast<std::size_t>(count));
  history.seek(4078);
  for (std::uint64_t i = 0; i < count; ++i) result.output.push_back(history.read());
  return result;
}

}  // namespace zvtest
