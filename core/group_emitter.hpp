// Writes the items a parser chooses as groups of the token stream: one flag
// byte, then the bytes of up to eight items. Bit i of the flag byte is 1 when
// item i is a literal; the last group's missing items are 0 bits with no bytes.
#pragma once

#include <array>
#include <cstdint>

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

  // `source` is an absolute position 1 to 4095 bytes before position(); its
  // low 12 bits are the ring position. `length` is 3 to 18.
  void reference(std::uint32_t source, std::uint32_t length) {
    bytes_[used_++] = static_cast<std::uint8_t>(source);
    bytes_[used_++] = static_cast<std::uint8_t>(((source >> 4) & 0xF0) | (length - kMinMatch));
    position_ += length;
    next_item();
  }

  // Writes the group begun, if any; its missing items are the trailing items.
  void finish() {
    if (items_ > 0) write_group();
  }

  // The write position after the items so far.
  std::uint32_t position() const { return position_; }

 private:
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
