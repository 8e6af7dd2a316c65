#include "expand.hpp"

#include <algorithm>
#include <vector>

namespace zv {

namespace {

// The history is kept in a ring in memory. A reference reaches at most 4095
// bytes back when its bytes were in the input, and at most 4352 when they were
// read past its end (an all-ones byte adds up to 0xFFFFFEFF to the ring
// position), so a ring of 64 KiB holds every byte a reference can reach plus
// the bytes still waiting to be written out.
constexpr std::uint64_t kHistorySize = std::uint64_t{1} << 16;
constexpr std::uint64_t kHistoryMask = kHistorySize - 1;
constexpr std::uint64_t kWriteOutEvery = kHistorySize / 2;
constexpr std::uint32_t kAllOnes = 0xFFFFFFFFu;
constexpr std::uint8_t kMissingByte = 0xFF;

class History {
 public:
  History(Sink& out, std::uint32_t expanded_size)
      : out_(out), ring_(kHistorySize, 0), output_end_(kPrefill + std::uint64_t{expanded_size}) {}

  void append(std::uint8_t byte) { ring_[write_position_++ & kHistoryMask] = byte; }

  // One reference from its two bytes (kAllOnes for a byte read past the input's end).
  void copy_reference(std::uint32_t first, std::uint32_t second) {
    std::uint32_t source = first + ((second >> 4) << 8);  // the ring position
    const std::uint32_t length = (second & 0x0Fu) + kMinMatch;
    const auto w = static_cast<std::uint32_t>(write_position_);
    source += w & ~kRingMask;
    if (w < source) source -= kRingSize;

    if (static_cast<std::int32_t>(source) >= 0 && source < write_position_) {
      // Every byte of the run exists by the time it is read: a plain overlapping copy.
      for (std::uint32_t k = 0; k < length; ++k) {
        ring_[(write_position_ + k) & kHistoryMask] = ring_[(source + k) & kHistoryMask];
      }
      write_position_ += length;
      return;
    }
    for (std::uint32_t k = 0; k < length; ++k) append(byte_at(source + k));
  }

  // Writes out what has piled up; false once the output has failed.
  bool write_out_if_due() {
    if (write_position_ - written_ >= kWriteOutEvery) write_out_up_to(write_position_);
    return !out_.failed();
  }

  // Writes the rest of the expanded data: what the items produced, then 0xFF.
  void finish() {
    write_out_up_to(write_position_);
    if (written_ < output_end_) {
      out_.fill(kMissingByte, output_end_ - written_);
      written_ = output_end_;
    }
    out_.flush();
  }

 private:
  // A position before the history's start or at or past its end holds no byte.
  std::uint8_t byte_at(std::uint32_t position) const {
    if (static_cast<std::int32_t>(position) < 0 || position >= write_position_) return kMissingByte;
    return ring_[position & kHistoryMask];
  }

  void write_out_up_to(std::uint64_t position) {
    const std::uint64_t end = std::min(position, output_end_);
    while (written_ < end && !out_.failed()) {
      const std::uint64_t offset = written_ & kHistoryMask;
      const std::uint64_t count = std::min(end - written_, kHistorySize - offset);
      out_.write(ring_.data() + offset, static_cast<std::size_t>(count));
      written_ += count;
    }
  }

  Sink& out_;
  std::vector<std::uint8_t> ring_;  // starts as zeros: the prefill
  std::uint64_t write_position_ = kPrefill;
  std::uint64_t written_ = kPrefill;  // absolute position of the next byte to write out
  std::uint64_t output_end_;
};

}  // namespace

ExpandResult Expand(Source& in, Sink& out) {
  ExpandResult result;
  std::uint8_t header[kHeaderSize] = {};
  const std::size_t header_bytes = in.read(header, kHeaderSize);
  result.addies = {load_be32(header), load_be32(header + 4), load_be32(header + 8)};

  std::uint64_t read_position = header_bytes;
  auto next_byte = [&]() -> int {
    const int byte = in.get();
    if (byte >= 0) ++read_position;
    return byte;
  };
  auto next_reference_byte = [&]() -> std::uint32_t {
    const int byte = next_byte();
    return byte < 0 ? kAllOnes : static_cast<std::uint32_t>(byte);
  };

  const std::uint32_t stream_end = result.addies.tail_size + 8u;  // wraps like the 32-bit original
  History history(out, result.addies.expanded_size);
  bool input_ran_out = header_bytes < kHeaderSize;
  while (read_position < stream_end) {
    const int flag = next_byte();
    if (flag < 0) {
      input_ran_out = true;
      break;
    }
    unsigned lead = static_cast<unsigned>(flag);
    for (std::uint32_t item = 0; item < kItemsPerGroup; ++item, lead >>= 1) {
      if (lead & 1u) {
        const int literal = next_byte();
        history.append(literal < 0 ? kMissingByte : static_cast<std::uint8_t>(literal));
      } else {
        const std::uint32_t first = next_reference_byte();
        const std::uint32_t second = next_reference_byte();
        history.copy_reference(first, second);
      }
    }
    if (!history.write_out_if_due()) break;
  }
  result.truncated = input_ran_out;
  history.finish();
  return result;
}

}  // namespace zv
