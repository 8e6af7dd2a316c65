/*
 * Measures a stream by seeking to its end and back, with 64-bit calls on Windows.
 */
#include "filesize.hpp"

#include <sys/types.h>

namespace zv {

namespace {

std::int64_t tell(std::FILE* stream) {
#ifdef _WIN32
  return _ftelli64(stream);
#else
  return ftello(stream);
#endif
}

void seek(std::FILE* stream, std::int64_t offset, int origin) {
#ifdef _WIN32
  _fseeki64(stream, offset, origin);
#else
  fseeko(stream, static_cast<off_t>(offset), origin);
#endif
}

}  // namespace

std::uint64_t filesize(std::FILE* stream) {
  const std::int64_t here = tell(stream);
  seek(stream, 0, SEEK_END);
  const std::int64_t length = tell(stream);
  seek(stream, here, SEEK_SET);
  // tell gives -1 for a stream without positions, such as a pipe; it becomes 0, the same as an
  // empty file.
  return length < 0 ? 0 : static_cast<std::uint64_t>(length);
}

}  // namespace zv
