#include "expand.hpp"

#include <algorithm>
#include <array>
#include <bit>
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
// position). When the buffer is full, what is due is written out straight from
// it, in one large block, and the last kKeep bytes, more than any reference
// reaches, move to its front with what precedes them in their page.
constexpr std::size_t kKeep = 8192;
constexpr std::size_t kBufferSize = std::size_t{1} << 19;
// Two all-ones bytes make the ring position 0xFFFFFEFF, 257 below the write
// position's 4 KiB block: the farthest any reference reaches back.
constexpr std::size_t kFarthestReach = kMaxWindow + 257;
static_assert(kKeep > kFarthestReach, "a slide must keep every byte a reference can reach");
constexpr std::size_t kPage = AlignedBuffer<std::uint8_t>::kPage;
static_assert(kBufferSize > kKeep + kPage);
// Where the buffer begins within a page: the first byte of the output, after
// the prefill, then lies on a page boundary, as it does in the file.
constexpr std::size_t kFirstByteSkew = (kPage - kPrefill % kPage) % kPage;
// The history file's offsets are signed 32-bit: it cannot seek to 2 GiB or past.
constexpr std::uint32_t kHistoryFileLimit = 0x80000000u;
// A reference is copied as one block of this size, whatever its length; the
// bytes beyond its end are written over by the items that follow.
constexpr std::size_t kCopyBlock = 24;
static_assert(kCopyBlock >= kMaxMatch);
// The farthest past its start that the copy of a reference writes: 16 bytes
// at up to 17 bytes on (see copy_twice).
constexpr std::size_t kCopyReach = kMaxMatch - 1 + 16;
static_assert(kCopyReach >= kCopyBlock);
// The bytes a group decoded in place may read: its flag byte, seven items of
// two bytes, and a run of literals copied as one block of eight.
constexpr std::size_t kGroupReach = 1 + 2 * (kItemsPerGroup - 1) + kItemsPerGroup;
// Room past the buffer's end for one whole group (at most 144 bytes) and the
// over-long copy of its last item.
constexpr std::size_t kSlack = 256;
static_assert(kSlack >= kItemsPerGroup * kMaxMatch + kCopyReach);

// A reference 1 to 8 bytes back repeats the pattern of its first `back`
// bytes: kept in the low bytes of a word, one multiply by `spread` repeats
// it over the whole word (the shifted copies of the pattern do not overlap,
// so nothing carries). The words that follow begin elsewhere in the pattern:
// the first word shifted right by the bytes before that place, and left to
// bring the pattern's start in behind them. The shifts are kept in the table,
// none of them 64 (a word that begins at the pattern's start has nothing
// shifted in), so the copy has no branch on the distance (with one, the runs
// stream took a fifth as long again).
struct Shift {
  std::uint8_t right;
  std::uint8_t left;
  std::uint64_t left_mask;  // the bytes the left shift brings in
};

struct Period {
  std::uint64_t pattern_mask;  // the low `back` bytes
  std::uint64_t spread;        // a 1 in the low bit of every byte where the pattern begins again
  Shift to8;                   // the word of the copy's bytes 8 to 15
  Shift to16;                  // and of 16 to 23
};

// The shifts for the word that begins at byte `phase` of the pattern.
constexpr Shift shift_to(std::size_t back, std::size_t phase) {
  if (phase == 0) return {0, 0, 0};
  return {static_cast<std::uint8_t>(8 * phase), static_cast<std::uint8_t>(8 * (back - phase)),
          ~std::uint64_t{0} << (8 * (8 - phase))};
}

constexpr Period period_of(std::size_t back) {
  std::uint64_t spread = 0;
  for (std::size_t at = 0; at < 8; at += back) spread |= std::uint64_t{1} << (8 * at);
  const std::uint64_t mask = back == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * back)) - 1;
  return {mask, spread, shift_to(back, 8 % back), shift_to(back, 16 % back)};
}

// By distance, 1 to 8.
constexpr std::array<Period, 9> kPeriods = {Period{},     period_of(1), period_of(2), period_of(3),
                                            period_of(4), period_of(5), period_of(6), period_of(7),
                                            period_of(8)};

class History {
 public:
  History(Sink& out, std::uint32_t expanded_size)
      : out_(out), buffer_(kBufferSize + kSlack, kFirstByteSkew), output_end_(kPrefill + std::uint64_t{expanded_size}) {}

  void append(std::uint8_t byte) { buffer_[fill_++] = byte; }

  // One reference from its two bytes (kAllOnes for a byte read past the input's end).
  void copy_reference(std::uint32_t first, std::uint32_t second) {
    const std::uint64_t w = write_position();
    const std::uint32_t source = ring_source(first, second, w);
    const std::uint32_t length = (second & 0x0Fu) + kMinMatch;
    if (!in_history(source, w)) {
      for (std::uint32_t k = 0; k < length; ++k) append(byte_at(source + k));
      return;
    }
    std::uint8_t* to = buffer_.data() + fill_;
    copy_from_history(to, to - (w - source));
    fill_ += length;
  }

  // Decodes one group from memory: its flag byte and items at `bytes`, with
  // kGroupReach bytes readable there. Returns the number of bytes it used.
  std::size_t decode_group(const std::uint8_t* bytes) {
    const unsigned lead = bytes[0];
    if (lead == 0xFFu) {  // eight literals
      std::memcpy(buffer_.data() + fill_, bytes + 1, kItemsPerGroup);
      fill_ += kItemsPerGroup;
      return 1 + kItemsPerGroup;
    }
    // Eight references, as text mostly gives, need no choice at each item.
    return lead == 0 ? decode_items<false>(bytes) : decode_items<true>(bytes);
  }

  // Decodes groups from memory, `count` bytes of which are readable at `bytes`
  // (kGroupReach at least), for as long as the next one has kGroupReach bytes
  // readable, starts before `stream_left` bytes and finds room in the buffer.
  // Returns the number of bytes used.
  std::size_t decode_groups(const std::uint8_t* bytes, std::size_t count, std::uint64_t stream_left) {
    std::size_t used = 0;
    do {
      used += decode_group(bytes + used);
    } while (used + kGroupReach <= count && used < stream_left && fill_ < kBufferSize);
    return used;
  }

  // Makes room for the next group; false once the output has failed.
  bool make_room() {
    if (fill_ >= kBufferSize) {
      write_out_up_to(write_position());
      // Whole pages dropped, so that every block written out lies in the
      // buffer as it will in the file's pages (see AlignedBuffer).
      const std::size_t drop = (fill_ - kKeep) / kPage * kPage;
      std::memmove(buffer_.data(), buffer_.data() + drop, fill_ - drop);
      base_ += drop;
      fill_ -= drop;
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
  // The items of one group. Where literals and references mix, a run of
  // literals is copied at once, so that the flags, which no predictor can
  // learn, cost one branch for each reference rather than one for each item.
  template <bool kMayHoldLiterals>
  std::size_t decode_items(const std::uint8_t* bytes) {
    const std::uint8_t* p = bytes + 1;
    unsigned lead = bytes[0];
    // Locals, not members: the byte stores below could alias the members, so
    // the compiler would reload them after every copy.
    std::uint8_t* const data = buffer_.data();
    std::size_t fill = fill_;
    const std::uint64_t base = base_;
    // Below 2 GiB every position the ring designates can be read as it is.
    const bool below_limit = base + fill + kItemsPerGroup * kMaxMatch < kHistoryFileLimit;
    unsigned left = kItemsPerGroup;
    while (true) {
      if constexpr (kMayHoldLiterals) {
        // The literals before the next reference: the flag bits past the
        // group's last item are clear, so the count stops there at the latest.
        const auto literals = static_cast<unsigned>(std::countr_one(lead));
        std::memcpy(data + fill, p, kItemsPerGroup);
        fill += literals;
        p += literals;
        if (literals >= left) break;
        lead >>= literals + 1;
        left -= literals + 1;
      }
      std::uint8_t* const to = data + fill;
      const std::uint32_t ring = p[0] | ((p[1] & 0xF0u) << 4);
      const std::size_t length = (p[1] & 0x0Fu) + kMinMatch;
      // The ring position lies in the 4 KiB block of the write position, or in
      // the block before when that would lie ahead: 0 to 4095 bytes back.
      const std::size_t back = (static_cast<std::uint32_t>(base + fill) - ring) & kRingMask;
      // back - 1 < fill: 1 or more bytes back, and still in the buffer.
      if (below_limit && back - 1 < fill) {
        copy_from_history(to, to - back);
        fill += length;
      } else {
        fill_ = fill;
        copy_reference(p[0], p[1]);
        fill = fill_;
      }
      p += 2;
      if constexpr (!kMayHoldLiterals) {
        if (--left == 0) break;
      } else if (left == 0) {
        break;
      }
    }
    fill_ = fill;
    return static_cast<std::size_t>(p - bytes);
  }

  // kCopyBlock bytes from `from`, all read before any is written: the bytes a
  // source at least a reference's length back held.
  static void copy_block(std::uint8_t* to, const std::uint8_t* from) {
    std::uint64_t a, b, c;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + 8, 8);
    std::memcpy(&c, from + 16, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + 8, &b, 8);
    std::memcpy(to + 16, &c, 8);
  }

  // A reference 9 to 17 bytes back: its first `back` bytes are those at
  // `from`, and the rest repeat them. The words that make them are all read
  // before any is written (a read of bytes just written waits for the write
  // to land); the first `back` bytes are written from them, then the first 16
  // of those again, `back` bytes on.
  static void copy_twice(std::uint8_t* to, const std::uint8_t* from, std::size_t back) {
    std::uint64_t a, b, c;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + 8, 8);
    std::memcpy(&c, from + back - 8, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + 8, &b, 8);
    std::memcpy(to + back - 8, &c, 8);
    std::memcpy(to + back, &a, 8);
    std::memcpy(to + back + 8, &b, 8);
  }

  // A reference 1 to 8 bytes back: its pattern read once and repeated over a
  // word, and the words for bytes 8 and 16 on shifted from that one, so that
  // nothing is read back that the copy has just written (byte by byte, each
  // read waited for the write before it).
  static void copy_periodic(std::uint8_t* to, std::size_t back) {
    const Period& period = kPeriods[back];
    const std::uint64_t word = (load_le64(to - back) & period.pattern_mask) * period.spread;
    store_le64(to, word);
    store_le64(to + 8, shifted(word, period.to8));
    store_le64(to + 16, shifted(word, period.to16));
  }

  static std::uint64_t shifted(std::uint64_t word, const Shift& shift) {
    return (word >> shift.right) | ((word << shift.left) & shift.left_mask);
  }

  // The absolute position a reference's two bytes designate from write position
  // `w`, computed in 32 bits as the history-file decoder does: the 12-bit ring
  // position in the 4 KiB block of `w`, or the block before when that lies ahead.
  static std::uint32_t ring_source(std::uint32_t first, std::uint32_t second, std::uint64_t w) {
    std::uint32_t source = first + ((second >> 4) << 8);
    const auto w32 = static_cast<std::uint32_t>(w);
    source += w32 & ~kRingMask;
    if (w32 < source) source -= kRingSize;
    return source;
  }

  // True when every byte of a reference from `source` exists by the time it is
  // read: the position is one the history file could seek to (below 2 GiB),
  // lies before `w`, and is still in the buffer (which it always is up to 4 GiB
  // of output; past that it counts as missing).
  bool in_history(std::uint32_t source, std::uint64_t w) const {
    return source < kHistoryFileLimit && source < w && source >= base_;
  }

  // A reference's bytes from `from`, `to - from` (1 or more) bytes back, where
  // the copy may read bytes that it writes itself.
  static void copy_from_history(std::uint8_t* to, const std::uint8_t* from) {
    const auto back = static_cast<std::size_t>(to - from);
    if (back >= kMaxMatch) {
      copy_block(to, from);
    } else if (back > 8) {
      copy_twice(to, from, back);
    } else {
      copy_periodic(to, back);
    }
  }

  // A position before the history's start or at or past its end holds no byte.
  std::uint8_t byte_at(std::uint32_t position) const {
    if (static_cast<std::int32_t>(position) < 0 || position >= write_position() || position < base_) {
      return kMissingByte;
    }
    return buffer_[position - base_];
  }

  void write_out_up_to(std::uint64_t position) {
    const std::uint64_t end = std::min(position, output_end_);
    if (written_ >= end || out_.failed()) return;
    out_.write(buffer_.data() + (written_ - base_), static_cast<std::size_t>(end - written_));
    written_ = end;
  }

  Sink& out_;
  AlignedBuffer<std::uint8_t> buffer_;  // starts as zeros: the prefill
  std::uint64_t base_ = 0;            // absolute position of buffer_[0]
  std::size_t fill_ = kPrefill;       // bytes in use: the write position is base_ + fill_
  std::uint64_t written_ = kPrefill;  // absolute position of the next byte to write out
  std::uint64_t output_end_;
};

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
    if (in.buffered_count() >= kGroupReach) {
      const std::size_t used =
          history.decode_groups(in.buffered(), in.buffered_count(), stream_end - read_position);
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
  result.overstated = overstates_expansion(result.addies);
  if (input_ran_out) {
    result.written = history.finish_before(first_item_past_end.value_or(history.write_position()));
  } else if (result.overstated) {
    result.written = history.finish_before(history.write_position());
  } else {
    result.written = history.finish();
  }
  return result;
}

}  // namespace zv
