// Writes the items a parser chooses as groups of the token stream: one flag
// byte, then the bytes of up to eight items. Bit i of the flag byte is 1 when
// item i is a literal; the last group's missing items are 0 bits with no bytes.
#pragma once

#include <algorithm>
#include <array>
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

  // An item's bytes at `to`, which moves past them: for items().
  static void put_literal(std::uint8_t*& to, std::uint8_t byte) { *to++ = byte; }
  static void put_reference(std::uint8_t*& to, std::uint32_t source, std::uint32_t length) {
    to[0] = static_cast<std::uint8_t>(source);
    to[1] = static_cast<std::uint8_t>(((source >> 4) & 0xF0) | (length - kMinMatch));
    to += 2;
  }

  // The same as `count` calls of literal() and reference(), for a run of items
  // decoded by the caller: `write_item(to)` writes the next item's bytes with
  // put_literal() or put_reference() and returns the item's length. Whole groups go
  // straight into the sink's buffer, one capacity check for many of them.
  template <class WriteItem>
  void items(std::size_t count, WriteItem write_item) {
    for (; count > 0 && items_ != 0; --count) one_item(write_item);
    constexpr std::size_t kMostGroupBytes = 1 + 2 * kItemsPerGroup;
    const std::size_t room = out_.capacity() / kMostGroupBytes;  // whole groups the buffer holds
    std::uint32_t position = position_;
    while (count >= kItemsPerGroup && room > 0) {
      const std::size_t groups = std::min(count / kItemsPerGroup, room);
      std::uint8_t* to = out_.reserve(groups * kMostGroupBytes);
      for (std::size_t group = 0; group < groups; ++group) {
        std::uint8_t* const flags_at = to++;
        std::uint32_t flags = 0;
        for (std::uint32_t item = 0; item < kItemsPerGroup; ++item) {
          const std::uint8_t* const before = to;
          position += write_item(to);
          flags |= static_cast<std::uint32_t>(to - before == 1) << item;
        }
        *flags_at = static_cast<std::uint8_t>(flags);
      }
      out_.commit(to);
      count -= groups * kItemsPerGroup;
    }
    position_ = position;
    for (; count > 0; --count) one_item(write_item);
  }

  // Writes the group begun, if any; its missing items are the trailing items.
  void finish() {
    if (items_ > 0) write_group();
  }

  // The write position after the items so far.
  std::uint32_t position() const { return position_; }

 private:
  template <class WriteItem>
  void one_item(WriteItem& write_item) {
    std::uint8_t* const from = bytes_.data() + used_;
    std::uint8_t* to = from;
    position_ += write_item(to);
    const auto written = static_cast<std::uint32_t>(to - from);
    if (written == 1) flags_ = static_cast<std::uint8_t>(flags_ | (1u << items_));
    used_ += written;
    next_item();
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
