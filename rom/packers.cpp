#include "packers.hpp"

#include "command.hpp"
#include "command_line.hpp"
#include "packed_file.hpp"

namespace zvrom {

zv::rom::Packer exact_packer(unsigned threads) {
  return [threads](std::span<const std::uint8_t> data) { return zv::pack_bytes(data, zv::greedy_parser(threads)); };
}

}  // namespace zvrom

namespace zvrom {

// Until the smallest-output packer lands in the core, --smallest and the
// fallback of insert say so instead of packing.
zv::rom::Packer smallest_packer(unsigned) {
  return [](std::span<const std::uint8_t>) -> std::vector<std::uint8_t> {
    fail(zv::kExitFoundWrong, "the smallest-output packer is not in this build yet");
  };
}

}  // namespace zvrom
