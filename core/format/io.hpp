// Buffered byte streams shared by the programs: a Source hands out bytes one at
// a time or in blocks, a Sink collects them and remembers whether a write failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

namespace zv {

// Zeroed elements whose first lies `skew` bytes past a 4 KiB boundary. The
// kernel copies between a file's pages and a buffer up to three times as
// slowly when the buffer's bytes lie a few bytes before their place in the
// page (the string copies of this machine's processors: 64 MiB written from
// a buffer 2 bytes short of a page boundary took 45 ms, from one on it 15),
// so the buffers that meet files' pages begin as the file's bytes do.
template <class T>
class AlignedBuffer {
 public:
  static constexpr std::size_t kPage = 4096;

  explicit AlignedBuffer(std::size_t count, std::size_t skew = 0)
      : storage_(count + (kPage + skew) / sizeof(T) + 1), size_(count) {
    const auto start = reinterpret_cast<std::uintptr_t>(storage_.data());
    const std::uintptr_t wanted = (start + kPage - 1) / kPage * kPage + skew;
    data_ = storage_.data() + (wanted - start) / sizeof(T);
  }
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;
  AlignedBuffer(AlignedBuffer&&) = default;  // the elements stay where they are

  T* data() { return data_; }
  const T* data() const { return data_; }
  std::size_t size() const { return size_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }

 private:
  std::vector<T> storage_;
  T* data_;
  std::size_t size_;
};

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
  AlignedBuffer<std::uint8_t> block_;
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
  // For the destructors of sinks, which must not throw: flush(), unless an
  // exception is on its way (whatever it abandons is not used); should the
  // bytes find no room (memory exhausted), the sink fails instead.
  void flush_at_end() noexcept;

  // Writes the bytes out; false when they could not all be written.
  virtual bool drain(const std::uint8_t* data, std::size_t count) = 0;

 private:
  // The buffer holds char8_t, not unsigned char: a store of an unsigned char
  // may alias anything, the pointers below included, so that the compiler
  // would reload next_ after every byte put() stores; a char8_t store cannot.
  AlignedBuffer<char8_t> buffer_;
  char8_t* next_;
  char8_t* end_;
  bool failed_ = false;
};

// Writes to an open stream. Does not close it; call flush() before closing.
class FileSink final : public Sink {
 public:
  explicit FileSink(std::FILE* file) : file_(file) {}
  ~FileSink() override { flush_at_end(); }

  // The system's error number of the first failed write; 0 when none failed
  // or the system gave none.
  int error() const { return error_; }

 private:
  bool drain(const std::uint8_t* data, std::size_t count) override;
  std::FILE* file_;
  int error_ = 0;
};

// Appends to a vector in memory: for tests, benchmarks and staging in memory.
// The vector always has room for what the sink buffers, so that the last
// flush, in the destructor, never needs memory: memory that runs out fails
// a write along the way (std::bad_alloc), never the destructor.
class VectorSink final : public Sink {
 public:
  explicit VectorSink(std::vector<std::uint8_t>& out);
  ~VectorSink() override;

 private:
  bool drain(const std::uint8_t* data, std::size_t count) override;
  void keep_room();
  std::vector<std::uint8_t>& out_;
  bool ending_ = false;
};

}  // namespace zv
