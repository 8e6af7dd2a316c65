// Buffered byte streams shared by the programs: a Source hands out bytes one at
// a time or in blocks, a Sink collects them and remembers whether a write failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

namespace zv {

class Source {
 public:
  virtual ~Source() = default;

  // The next byte (0 to 255), or -1 at the end of the input.
  int get() {
    if (next_ == end_ && !refill()) return -1;
    return *next_++;
  }

  // Reads up to `count` bytes into `dst`; fewer only at the end of the input.
  std::size_t read(std::uint8_t* dst, std::size_t count);

  // The bytes already buffered, for callers that parse straight from memory;
  // consume() then tells how many of them were used.
  const std::uint8_t* buffered() const { return next_; }
  std::size_t buffered_count() const { return static_cast<std::size_t>(end_ - next_); }
  void consume(std::size_t count) { next_ += count; }
  // Buffers the next block when none is left; false at the end of the input.
  bool buffer_more() { return next_ != end_ || refill(); }

 protected:
  // Points next_/end_ at the next block of bytes; false when there is none.
  virtual bool refill() = 0;

  const std::uint8_t* next_ = nullptr;
  const std::uint8_t* end_ = nullptr;
};

// Bytes held in memory; the memory must outlive the source.
class MemorySource final : public Source {
 public:
  explicit MemorySource(std::span<const std::uint8_t> data) : data_(data) {}

 private:
  bool refill() override;
  std::span<const std::uint8_t> data_;
  bool handed_out_ = false;
};

// An open stream, read from its present position in large blocks. Does not close it.
class FileSource final : public Source {
 public:
  explicit FileSource(std::FILE* file, std::size_t block_size = 1 << 16)
      : file_(file), block_(block_size) {}

 private:
  bool refill() override;
  std::FILE* file_;
  std::vector<std::uint8_t> block_;
};

class Sink {
 public:
  explicit Sink(std::size_t buffer_size = 1 << 16);
  virtual ~Sink() = default;
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  void put(std::uint8_t byte) {
    if (next_ == end_) flush();
    *next_++ = static_cast<char8_t>(byte);
  }
  // Writes `count` bytes; a block as large as the buffer or larger goes out
  // straight from `data`, after what is buffered, without a copy.
  void write(const std::uint8_t* data, std::size_t count);
  void write(std::span<const std::uint8_t> data) { write(data.data(), data.size()); }
  // `count` copies of `byte`.
  void fill(std::uint8_t byte, std::uint64_t count);

  // For writers of many small pieces: room for `count` bytes (at most
  // capacity()) at the returned pointer, which the caller writes through
  // directly, then commit() with the end of what it wrote. One check for a
  // whole run of bytes instead of one for each byte.
  std::uint8_t* reserve(std::size_t count) {
    if (static_cast<std::size_t>(end_ - next_) < count) flush();
    return reinterpret_cast<std::uint8_t*>(next_);
  }
  void commit(std::uint8_t* end) { next_ = reinterpret_cast<char8_t*>(end); }
  std::size_t capacity() const { return buffer_.size(); }

  // Hands the buffered bytes on; returns false once any write has failed.
  bool flush();
  bool failed() const { return failed_; }

 protected:
  // Writes the bytes out; false when they could not all be written.
  virtual bool drain(const std::uint8_t* data, std::size_t count) = 0;

 private:
  // The buffer holds char8_t, not unsigned char: a store of an unsigned char
  // may alias anything, the pointers below included, so that the compiler
  // would reload next_ after every byte put() stores; a char8_t store cannot.
  std::vector<char8_t> buffer_;
  char8_t* next_;
  char8_t* end_;
  bool failed_ = false;
};

// Writes to an open stream. Does not close it; call flush() before closing.
class FileSink final : public Sink {
 public:
  explicit FileSink(std::FILE* file) : file_(file) {}
  ~FileSink() override { flush(); }

  // The system's error number of the first failed write; 0 when none failed
  // or the system gave none.
  int error() const { return error_; }

 private:
  bool drain(const std::uint8_t* data, std::size_t count) override;
  std::FILE* file_;
  int error_ = 0;
};

// Appends to a vector in memory: for tests, benchmarks and staging in memory.
class VectorSink final : public Sink {
 public:
  explicit VectorSink(std::vector<std::uint8_t>& out) : Sink(1 << 12), out_(out) {}
  ~VectorSink() override { flush(); }

 private:
  bool drain(const std::uint8_t* data, std::size_t count) override;
  std::vector<std::uint8_t>& out_;
};

}  // namespace zv
