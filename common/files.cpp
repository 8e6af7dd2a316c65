/*
 * Opens and closes stdio streams in binary mode, turning names it refuses into null before fopen
 * sees them.
 */
#include "files.hpp"

#include <cerrno>
#include <exception>
#include <filesystem>
#include <system_error>

#include "console.hpp"

namespace zv {

namespace {

bool is_folder(const std::string& name) {
  try {
    std::error_code error;
    return std::filesystem::is_directory(name, error);
  } catch (const std::exception&) {  // a name the system cannot convert: let fopen judge it
    return false;
  }
}

}  // namespace

std::FILE* open_input(const std::string& name) {
  if (name.empty() || is_folder(name)) return nullptr;
  return std::fopen(name.c_str(), "rb");
}

std::FILE* open_output(const std::string& name, const std::string& input_name) {
  // The comparison must precede fopen, because "wb+" empties an existing file on opening.
  if (name.empty() || same_file(name, input_name)) return nullptr;
  return std::fopen(name.c_str(), "wb+");
}

bool flush_and_close(std::FILE* file) {
  errno = 0;
  const bool flushed = std::fflush(file) == 0 && std::ferror(file) == 0;
  // Saved because fclose, which runs even after a failed flush to release the stream, may change
  // errno.
  const int flush_error = errno;
  const bool closed = std::fclose(file) == 0;
  if (!flushed) errno = flush_error;
  return flushed && closed;
}

}  // namespace zv
