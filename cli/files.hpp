#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "format.hpp"
#include "io.hpp"

namespace zv {

// The names to try for a name the user gave, in this order: as given; then
// without its trailing blanks; then without one pair of double quotes around
// it. A console pastes a dropped file's path in quotes when it holds a blank,
// and terminals add a blank after a drop. A name that opens as given is never
// taken for another.
std::vector<std::string> names_to_try(const std::string& given);

// Tries `open` on each of names_to_try(name) until one succeeds; `name` then
// becomes the name that opened, from which the outputs' names derive.
template <class Open>
bool open_as_given(std::string& name, Open&& open) {
  for (std::string& candidate : names_to_try(name)) {
    if (open(candidate)) {
      name = std::move(candidate);
      return true;
    }
  }
  return false;
}

// Opens a file for reading in binary mode. A folder counts as a file that cannot
// be opened, as it does on Windows, so every program asks again for a name.
std::FILE* open_input(const std::string& name);

// open_input on the names to try for a name the user gave; `name` becomes the
// one that opened.
std::FILE* open_given_input(std::string& name);

// "could not read NAME: REASON", the one wording of an input that could not be
// opened or read; `error` is the errno of the failure (0: none given).
std::string read_failure(const std::string& name, int error);

// A whole regular file's bytes, read only, mapped from the file's pages
// instead of copied into fresh memory, which the system provides page by page
// (a 32 MiB read that way faulted in 8192 pages). Nothing is mapped for
// anything but a non-empty regular file, nor on Windows: the caller reads
// those. A mapped file that another program cuts short while it is read ends
// the process (SIGBUS).
class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  ~MappedFile();

  // `name` mapped whole when it is a regular file of 1 to `limit` bytes;
  // otherwise nothing mapped.
  static MappedFile map(const std::string& name, std::uint64_t limit);

  bool mapped() const { return data_ != nullptr; }
  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// Moves `file` to `offset` from its start, past 2 GiB too; false when it cannot.
bool seek_to(std::FILE* file, std::uint64_t offset);

// Flushes and closes `file`; false when anything written to it was lost, with
// errno telling why (the first failure, flush or close).
bool flush_and_close(std::FILE* file);

// An open file read in blocks from its present position, counting what it
// gives: the file may be a pipe, whose length only its end tells.
class CountingFileSource final : public Source {
 public:
  explicit CountingFileSource(std::FILE* file) : file_(file), block_(std::size_t{1} << 16) {}

  // Reads on to the end; the bytes the file held from where reading began.
  std::uint64_t length();

 private:
  bool refill() override;
  std::FILE* file_;
  AlignedBuffer<std::uint8_t> block_;
  std::uint64_t delivered_ = 0;
};

// The header words `in` begins with, buffered but not consumed; nullopt when
// it holds fewer than 12 bytes.
std::optional<PackedHeader> peek_header(Source& in);

// "its packed_size says N bytes, the file holds L" when the header claims a
// packed file larger than the `length` bytes it came from; numbers as
// overstated_reason gives them.
std::optional<std::string> packed_size_fault(const PackedHeader& header, std::uint64_t length, bool in_hex);

}  // namespace zv
