/*
 * Walks the stream's structure without producing its data: a flag byte governs up to eight items,
 * lowest bit first, a set bit meaning one literal byte and a clear bit a two-byte reference. The
 * check on references works on the resulting list.
 */
#include "token_items.hpp"

#include "format.hpp"

namespace zvtest {

std::vector<StreamItem> stream_items(std::span<const std::uint8_t> stream) {
  std::vector<StreamItem> items;
  std::uint32_t w = zv::kPrefill;
  std::size_t at = 0;
  while (at < stream.size()) {
    const std::uint8_t flags = stream[at++];
    for (int bit = 0; bit < 8 && at < stream.size(); ++bit) {
      StreamItem item{.literal = ((flags >> bit) & 1) != 0, .write_position = w};
      if (item.literal) {
        ++at;
      } else {
        const std::uint32_t b0 = stream[at];
        // A missing second byte counts as 0; at then passes the end and both loops stop.
        const std::uint32_t b1 = at + 1 < stream.size() ? stream[at + 1] : 0;
        at += 2;
        const std::uint32_t ring = b0 + ((b1 >> 4) << 8);
        item.length = (b1 & 0x0F) + zv::kMinMatch;
        // The reader's rule: W with its low 12 bits replaced, 4096 less when beyond W.
        item.source = static_cast<std::int64_t>((w & ~zv::kRingMask) + ring);
        // With w = 4078 and ring = 4080, the source becomes 4080 - 4096 = -16.
        if (item.source > w) item.source -= zv::kRingSize;
      }
      w += item.length;
      items.push_back(item);
    }
  }
  return items;
}

bool references_well_formed(std::span<const std::uint8_t> stream) {
  for (const StreamItem& item : stream_items(stream)) {
    if (item.literal) continue;
    const std::int64_t distance = item.write_position - item.source;
    if (item.source < 0 || distance < 1 || distance > zv::kMaxWindow) return false;
  }
  return true;
}

}  // namespace zvtest
