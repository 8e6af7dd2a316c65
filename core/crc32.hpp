// CRC-32 with the common reflected polynomial 0xEDB88320, initial value and
// final xor 0xFFFFFFFF: what boot-chip detection and patch files use.
#pragma once

#include <cstdint>
#include <span>

namespace zv {

class Crc32 {
 public:
  void update(std::span<const std::uint8_t> bytes);
  std::uint32_t value() const { return ~state_; }

 private:
  std::uint32_t state_ = 0xFFFFFFFFu;
};

inline std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
  Crc32 crc;
  crc.update(bytes);
  return crc.value();
}

}  // namespace zv
