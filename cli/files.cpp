/*
 * Opens, maps, reads and closes the programs' files. A name typed by the user is tried in several
 * spellings, and the one that opens replaces it. Input bytes come either from a mapping, which
 * MappedFile owns and passes on by moving, or in blocks through CountingFileSource, whose running
 * count gives the length once the end is reached. That length is what packed_size_fault compares
 * with the header's claim.
 */
#include "files.hpp"

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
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

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Given "a b.z" in quotes with a blank after them, the list is the name as given, the quoted name
// without the blank, then a b.z. The size test keeps a lone quote from counting as a pair.
std::vector<std::string> names_to_try(const std::string& given) {
  std::vector<std::string> names{given};
  std::string name = given;
  while (!name.empty() && is_blank(name.back())) name.pop_back();
  if (name != given) names.push_back(name);
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
    names.push_back(name.substr(1, name.size() - 2));
  }
  return names;
}

// The lambda keeps the stream of the candidate that opened. When none opens, the result is null
// and `name` is unchanged, ready for read_failure.
std::FILE* open_given_input(std::string& name) {
  std::FILE* file = nullptr;
  open_as_given(name, [&file](const std::string& candidate) {
    return (file = open_input(candidate)) != nullptr;
  });
  return file;
}

std::FILE* open_input(const std::string& name) {
  // On POSIX systems fopen can open a folder for reading and fail only at the first read, so
  // folders are turned away here.
  if (name.empty() || is_folder(name)) return nullptr;
  return std::fopen(name.c_str(), "rb");
}

std::string read_failure(const std::string& name, int error) {
  const std::string reason = is_folder(name) ? "it is a folder"
                             : error != 0    ? std::strerror(error)
                                             : "input/output error";
  return "could not read " + name + ": " + reason;
}

MappedFile::MappedFile(MappedFile&& other) noexcept : data_(other.data_), size_(other.size_) {
  other.data_ = nullptr;
  other.size_ = 0;
}

// Releases the mapping held so far before taking over the other's; the emptied source then has
// nothing to unmap. Without the self test, assigning an object to itself would unmap its own
// bytes.
MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    this->~MappedFile();
    data_ = other.data_;
    size_ = other.size_;
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

MappedFile::~MappedFile() {
#ifndef _WIN32
  if (data_ != nullptr) munmap(const_cast<std::uint8_t*>(data_), size_);
#endif
  data_ = nullptr;
}

MappedFile MappedFile::map(const std::string& name, std::uint64_t limit) {
  MappedFile file;
#ifndef _WIN32
  // Anything but a regular file is left to the reader unopened: opening a
  // named pipe would wait for its writer, and closing it again would end it.
  struct stat named {};
  if (stat(name.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return file;
  const int descriptor = ::open(name.c_str(), O_RDONLY | O_NONBLOCK);
  if (descriptor < 0) return file;
  struct stat status {};
  // Checked again on the descriptor, since the name may lead elsewhere by now; O_NONBLOCK keeps
  // the open from waiting should it be a pipe. Size 0 is excluded because mmap refuses an empty
  // length.
  if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0 &&
      static_cast<std::uint64_t>(status.st_size) <= limit) {
    const auto size = static_cast<std::size_t>(status.st_size);
    void* pages = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0);
    if (pages != MAP_FAILED) {
      file.data_ = static_cast<const std::uint8_t*>(pages);
      file.size_ = size;
    }
  }
  // The mapping outlives the descriptor, so it is closed whether or not mmap succeeded.
  close(descriptor);
#else
  static_cast<void>(name);
  static_cast<void>(limit);
#endif
  return file;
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
  // fclose runs even after a failed flush, to release the stream, and may change errno; the
  // earlier reason is put back.
  if (!flushed) errno = flush_error;
  return flushed && closed;
}

// A short block counts as success. Zero bytes mean the end or a read error alike; only ferror on
// the stream tells them apart.
bool CountingFileSource::refill() {
  const std::size_t got = std::fread(block_.data(), 1, block_.size(), file_);
  if (got == 0) return false;
  delivered_ += got;
  next_ = block_.data();
  end_ = block_.data() + got;
  return true;
}

// Consumes everything left, so whatever is needed from the bytes must be taken before this call.
std::uint64_t CountingFileSource::length() {
  while (buffer_more()) consume(buffered_count());
  return delivered_;
}

std::optional<PackedHeader> peek_header(Source& in) {
  if (!in.buffer_more() || in.buffered_count() < kHeaderSize) return std::nullopt;
  return PackedHeader::read(in.buffered());
}

std::optional<std::string> packed_size_fault(const PackedHeader& header, std::uint64_t length, bool in_hex) {
  // Only a claim above the length is a fault: 100 against 80 is reported, 80 against 100 passes,
  // so bytes may follow the packed data.
  if (header.packed_size > length) {
    const auto number = [in_hex](std::uint64_t value) {
      char text[24];
      std::snprintf(text, sizeof text, in_hex ? "0x%llX" : "%llu", static_cast<unsigned long long>(value));
      return std::string(text);
    };
    return "its packed_size says " + number(header.packed_size) + " bytes, the file holds " + number(length);
  }
  return std::nullopt;
}

}  // namespace zv
