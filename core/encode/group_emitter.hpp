// Writes the items a parser chooses as groups of the token stream: one flag
// byte, then the bytes of up to eight items. Bit i of the flag byte is 1 when
// item i is a literal; the last group's missing items are 0 bits with no bytes.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "format.hpp"
#include "io.hpp"

namespace zv {

class GroupEmitter {
 public:
  // `position` is the write position of the first item: 4078 for a whole file.
  explicit GroupEmitter(Sink& out, std::uint32_t position = kPrefill) : out_(out), position_(position) {}

  void literal(std::uint8_t byte) {
    flags_ = static_cast<std::uint8_t>(flags_ | (1u << items_));
    bytes_[used_++] = byte;
    position_ += 1;
    next_item();
  }

  // The same as literal() for each of the `count` bytes at `bytes`: whole
  // groups of literals go straight into the sink's buffer, eight bytes at once.
  void literals(const std::uint8_t* bytes, std::size_t count) {
    for (; count > 0 && items_ != 0; --count) literal(*bytes++);
    constexpr std::size_t kGroupBytes = 1 + kItemsPerGroup;
    const std::size_t room = out_.capacity() / kGroupBytes;  // whole groups the buffer holds
    while (count >= kItemsPerGroup && room > 0) {
      const std::size_t groups = std::min(count / kItemsPerGroup, room);
      std::uint8_t* to = out_.reserve(groups * kGroupBytes);
      for (std::size_t group = 0; group < groups; ++group) {
        *to++ = 0xFF;  // every item a literal
        std::memcpy(to, bytes, kItemsPerGroup);
        to += kItemsPerGroup;
        bytes += kItemsPerGroup;
      }
      out_.commit(to);
      count -= groups * kItemsPerGroup;
      position_ += static_cast<std::uint32_t>(groups * kItemsPerGroup);
    }
    for (; count > 0; --count) literal(*bytes++);
  }

  // `source` is an absolute position 1 to 4095 bytes before position(); its
  // low 12 bits are the ring position. `length` is 3 to 18.
  void reference(std::uint32_t source, std::uint32_t length) {
    std::uint8_t* to = bytes_.data() + used_;
    put_reference(to, source, length);
    used_ += 2;
    position_ += length;
    next_item();
  }

  // A reference's bytes at `to`, which moves past them: for coded_items().
  static void put_reference(std::uint8_t*& to, std::uint32_t source, std::uint32_t length) {
    to[0] = static_cast<std::uint8_t>(source);
    to[1] = static_cast<std::uint8_t>(((source >> 4) & 0xF0) | (length - kMinMatch));
    to += 2;
  }
  // The length of the reference whose two bytes put_reference() wrote at `at`.
  static std::uint32_t reference_length(const std::uint8_t* at) { return (at[1] & 0x0Fu) + kMinMatch; }

  // The same as `count` calls of literal() and reference(), for items already
  // in the stream's form: their bytes one after the other at `bytes` (a
  // literal's byte, a reference's two as put_reference() writes them) and one
  // bit each in `literal_bits`, from bit `first` on, set for a literal;
  // `length` is the number of bytes they stand for. Whole groups go straight
  // into the sink's buffer as a flag byte and one 16-byte copy each, one
  // capacity check for as many as the buffer holds. `bytes` must be readable
  // 16 bytes past the last item's.
  void coded_items(const std::uint8_t* bytes, const std::uint64_t* literal_bits, std::size_t first, std::size_t count,
                   std::uint32_t length) {
    std::size_t bit = first;
    for (; count > 0 && items_ != 0; --count) one_coded_item(bytes, is_literal(literal_bits, bit++));
    constexpr std::size_t kMostItemBytes = 2 * kItemsPerGroup;
    const std::size_t room = out_.capacity() / (1 + kMostItemBytes);  // whole groups the buffer holds
    while (count >= kItemsPerGroup && room > 0) {
      const std::size_t groups = std::min(count / kItemsPerGroup, room);
      std::uint8_t* to = out_.reserve(groups * (1 + kMostItemBytes));
      for (std::size_t group = 0; group < groups; ++group) {
        const std::uint32_t flags = eight_bits(literal_bits, bit);
        const std::size_t size = kMostItemBytes - static_cast<std::size_t>(std::popcount(flags));
        *to = static_cast<std::uint8_t>(flags);
        std::memcpy(to + 1, bytes, kMostItemBytes);
        to += 1 + size;
        bytes += size;
        bit += kItemsPerGroup;
      }
      out_.commit(to);
      count -= groups * kItemsPerGroup;
    }
    for (; count > 0; --count) one_coded_item(bytes, is_literal(literal_bits, bit++));
    position_ += length;
  }

  // Bit `i` of `bits`, the first at the low end of the first word.
  static bool is_literal(const std::uint64_t* bits, std::size_t i) { return (bits[i / 64] >> (i % 64) & 1) != 0; }

  // Writes the group begun, if any; its missing items are the trailing items.
  void finish() {
    if (items_ > 0) write_group();
  }

  // The write position after the items so far.
  std::uint32_t position() const { return position_; }

 private:
  void one_coded_item(const std::uint8_t*& bytes, bool literal) {
    const std::uint32_t size = literal ? 1 : 2;
    if (literal) flags_ = static_cast<std::uint8_t>(flags_ | (1u << items_));
    std::memcpy(bytes_.data() + used_, bytes, size);
    used_ += size;
    bytes += size;
    next_item();
  }
  // The 8 bits of `bits` from bit `i` on.
  static std::uint32_t eight_bits(const std::uint64_t* bits, std::size_t i) {
    const std::size_t shift = i % 64;
    std::uint64_t word = bits[i / 64] >> shift;
    if (shift > 64 - kItemsPerGroup) word |= bits[i / 64 + 1] << (64 - shift);
    return static_cast<std::uint32_t>(word & 0xFF);
  }
  void next_item() {
    if (++items_ == kItemsPerGroup) write_group();
  }
  void write_group() {
    out_.put(flags_);
    out_.write(bytes_.data(), used_);
    flags_ = 0;
    items_ = 0;
    used_ = 0;
  }

  Sink& out_;
  std::uint32_t position_;
  std::uint8_t flags_ = 0;
  std::uint32_t items_ = 0;
  std::uint32_t used_ = 0;
  std::array<std::uint8_t, 2 * kItemsPerGroup> bytes_{};
};

}  // namespace zv
