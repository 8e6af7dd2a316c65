#include "expand.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace zv {

namespace {

constexpr std::uint32_t kAllOnes = 0xFFFFFFFFu;
constexpr std::uint8_t kMissingByte = 0xFF;

// The history lives in a buffer in memory. A reference reaches at most 4095
// bytes back when its bytes were in the input, and at most 4352 when they were
// read past its end (an all-ones byte adds up to 0xFFFFFEFF to the ring
// position). When the buffer is full, what is due is written out and the last
// kKeep bytes, more than any reference reaches, move to its front.
constexpr std::size_t kKeep = 8192;
constexpr std::size_t kBufferSize = std::size_t{1} << 17;
// Two all-ones bytes make the ring position 0xFFFFFEFF, 257 below the write
// position's 4 KiB block: the farthest any reference reaches back.
constexpr std::size_t kFarthestReach = kMaxWindow + 257;
static_assert(kKeep > kFarthestReach, "a slide must keep every byte a reference can reach");
static_assert(kBufferSize > kKeep);
constexpr std::size_t kSlack = 256;  // one whole group (144 bytes) plus an over-long copy
constexpr std::size_t kLongestGroup = 1 + 2 * kItemsPerGroup;

class History {
 public:
  History(Sink& out, std::uint32_t expanded_size)
      : out_(out), buffer_(kBufferSize + kSlack, 0), output_end_(kPrefill + std::uint64_t{expanded_size}) {}

  void append(std::uint8_t byte) { buffer_[fill_++] = byte; }

  // One reference from its two bytes (kAllOnes for a byte read past the input's end).
  void copy_reference(std::uint32_t first, std::uint32_t second) {
    std::uint32_t source = first + ((second >> 4) << 8);  // the ring position
    const std::uint32_t length = (second & 0x0Fu) + kMinMatch;
    const std::uint64_t w = write_position();
    const auto w32 = static_cast<std::uint32_t>(w);
    source += w32 & ~kRingMask;
    if (w32 < source) source -= kRingSize;

    if (static_cast<std::int32_t>(source) >= 0 && source < w) {
      // Every byte of the run exists by the time it is read: an overlapping copy.
      std::uint8_t* to = buffer_.data() + fill_;
      const std::uint8_t* from = buffer_.data() + (source - base_);
      if (w - source >= kMaxMatch) {
        std::memcpy(to, from, kMaxMatch);  // the bytes past `length` are overwritten later
      } else {
        for (std::uint32_t k = 0; k < length; ++k) to[k] = from[k];
      }
      fill_ += length;
      return;
    }
    for (std::uint32_t k = 0; k < length; ++k) append(byte_at(source + k));
  }

  // Makes room for the next group; false once the output has failed.
  bool make_room() {
    if (fill_ >= kBufferSize) {
      write_out_up_to(write_position());
      const std::size_t drop = fill_ - kKeep;
      std::memmove(buffer_.data(), buffer_.data() + drop, kKeep);
      base_ += drop;
      fill_ = kKeep;
    }
    return !out_.failed();
  }

  // Writes the rest of the expanded data: what the items produced, then 0xFF.
  // Returns the number of bytes written.
  std::uint64_t finish() {
    write_out_up_to(write_position());
    if (written_ < output_end_) {
      out_.fill(kMissingByte, output_end_ - written_);
      written_ = output_end_;
    }
    out_.flush();
    return written_ - kPrefill;
  }

  // Writes what was produced before the absolute position `cut`, and nothing
  // more. Returns the number of bytes written.
  std::uint64_t finish_before(std::uint64_t cut) {
    write_out_up_to(cut);
    out_.flush();
    return written_ - kPrefill;
  }

  std::uint64_t write_position() const { return base_ + fill_; }

 private:

  // A position before the history's start or at or past its end holds no byte.
  std::uint8_t byte_at(std::uint32_t position) const {
    if (static_cast<std::int32_t>(position) < 0 || position >= write_position()) return kMissingByte;
    return buffer_[position - base_];
  }

  void write_out_up_to(std::uint64_t position) {
    const std::uint64_t end = std::min(position, output_end_);
    if (written_ >= end || out_.failed()) return;
    out_.write(buffer_.data() + (written_ - base_), static_cast<std::size_t>(end - written_));
    written_ = end;
  }

  Sink& out_;
  std::vector<std::uint8_t> buffer_;  // starts as zeros: the prefill
  std::uint64_t base_ = 0;            // absolute position of buffer_[0]
  std::size_t fill_ = kPrefill;       // bytes in use: the write position is base_ + fill_
  std::uint64_t written_ = kPrefill;  // absolute position of the next byte to write out
  std::uint64_t output_end_;
};

// One group read straight from memory, when all its bytes are buffered.
std::size_t decode_buffered_group(const std::uint8_t* bytes, History& history) {
  const std::uint8_t* p = bytes;
  unsigned lead = *p++;
  for (std::uint32_t item = 0; item < kItemsPerGroup; ++item, lead >>= 1) {
    if (lead & 1u) {
      history.append(*p++);
    } else {
      history.copy_reference(p[0], p[1]);
      p += 2;
    }
  }
  return static_cast<std::size_t>(p - bytes);
}

}  // namespace

ExpandResult Expand(Source& in, Sink& out) {
  ExpandResult result;
  std::uint8_t header[kHeaderSize] = {};
  const std::size_t header_bytes = in.read(header, kHeaderSize);
  result.addies = PackedHeader::read(header);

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
  // Where the history stood before the first item that read past the input's
  // end: what a truncated input keeps. Only the last group read can meet it.
  std::optional<std::uint64_t> first_item_past_end;
  auto note_past_end = [&](std::uint64_t item_start) {
    if (!first_item_past_end) first_item_past_end = item_start;
  };
  while (read_position < stream_end && history.make_room()) {
    if (in.buffered_count() >= kLongestGroup) {
      const std::size_t used = decode_buffered_group(in.buffered(), history);
      in.consume(used);
      read_position += used;
      continue;
    }
    // Near the end of a block or of the input: byte by byte, past the end included.
    const int flag = next_byte();
    if (flag < 0) {
      input_ran_out = true;
      break;
    }
    unsigned lead = static_cast<unsigned>(flag);
    for (std::uint32_t item = 0; item < kItemsPerGroup; ++item, lead >>= 1) {
      const std::uint64_t item_start = history.write_position();
      if (lead & 1u) {
        const int literal = next_byte();
        if (literal < 0) note_past_end(item_start);
        history.append(literal < 0 ? kMissingByte : static_cast<std::uint8_t>(literal));
      } else {
        const std::uint32_t first = next_reference_byte();
        const std::uint32_t second = next_reference_byte();
        if (second == kAllOnes) note_past_end(item_start);
        history.copy_reference(first, second);
      }
    }
  }
  result.truncated = input_ran_out;
  result.written = input_ran_out
                       ? history.finish_before(first_item_past_end.value_or(history.write_position()))
                       : history.finish();
  return result;
}

}  // namespace zv
