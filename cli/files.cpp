#include "files.hpp"

#include <cerrno>
#include <exception>
#include <filesystem>
#include <system_error>

#ifndef _WIN32
#include <sys/types.h>
#endif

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

bool seek_to(std::FILE* file, std::uint64_t offset) {
#ifdef _WIN32
  return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
#else
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

bool flush_and_close(std::FILE* file) {
  errno = 0;
  const bool flushed = std::fflush(file) == 0 && std::ferror(file) == 0;
  const int flush_error = errno;
  const bool closed = std::fclose(file) == 0;
  if (!flushed) errno = flush_error;
  return flushed && closed;
}

}  // namespace zv
