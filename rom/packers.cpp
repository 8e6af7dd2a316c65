/*
 * Wraps the two encoders in function objects that hold only a thread count, so one packer can
 * serve all files of an insert.
 */
#include "packers.hpp"

#include "packed_file.hpp"
#include "smallest_parse.hpp"

namespace zvrom {

zv::rom::Packer exact_packer(unsigned threads) {
  return [threads](std::span<const std::uint8_t> data) { return zv::pack_bytes(data, zv::greedy_parser(threads)); };
}

zv::rom::Packer smallest_packer(unsigned threads) {
  return [threads](std::span<const std::uint8_t> data) { return zv::pack_smallest(data, {.threads = threads}); };
}

}  // namespace zvrom
