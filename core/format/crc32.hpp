// CRC-32 with the common reflected polynomial 0xEDB88320, initial value and
// final xor 0xFFFFFFFF: what boot-chip detection and patch files use.
#pragma once

#include <cstdint>
#include <span>

namespace zv {

// The two ways bytes are folded into the register. Both give the same value;
// the carry-less one (x86 processors with PCLMULQDQ) runs at memory speed, the
// table one (eight tables, eight bytes a step) everywhere.
enum class Crc32Method { kTable, kCarryless };

// Whether this processor can run the carry-less method.
bool crc32_carryless_available();

// The method update() takes: the carry-less one where it is available.
Crc32Method crc32_fastest_method();

// The register after `bytes` were folded into `state` by `method`, which must
// be available. Only the tests ask for a method by name.
std::uint32_t crc32_fold(std::uint32_t state, std::span<const std::uint8_t> bytes,
                         Crc32Method method);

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
