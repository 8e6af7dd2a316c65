/*
 * Measures a stream by seeking to its end and back; a failed ftell counts as 0.
 */
#include "filesize.hpp"

namespace zv {

std::uint32_t filesize(std::FILE* stream) {
  const long here = std::ftell(stream);
  std::fseek(stream, 0, SEEK_END);
  const long length = std::ftell(stream);
  std::fseek(stream, here, SEEK_SET);
  return length < 0 ? 0 : static_cast<std::uint32_t>(length);
}

}  // namespace zv
