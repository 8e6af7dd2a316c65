/*
 * Moves bytes in blocks between callers and memory or files. Reading copies from next_ up to end_
 * and calls refill() when they meet; writing gathers bytes there until flush() hands them to
 * drain(). Once a drain fails, failed_ stays set and later output is dropped.
 */
#include "io.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

namespace zv {

std::size_t Source::read(std::uint8_t* dst, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    if (next_ == end_ && !refill()) break;
    const std::size_t take = std::min(count - done, static_cast<std::size_t>(end_ - next_));
    std::memcpy(dst + done, next_, take);
    next_ += take;
    done += take;
  }
  return done;
}

bool MemorySource::refill() {
  // Without handed_out_, each refill would serve the same bytes again and reading would never
  // reach an end.
  if (handed_out_ || data_.empty()) return false;
  handed_out_ = true;
  next_ = data_.data();
  end_ = data_.data() + data_.size();
  return true;
}

bool FileSource::refill() {
  const std::size_t got = std::fread(block_.data(), 1, block_.size(), file_);
  if (got == 0) return false;
  next_ = block_.data();
  end_ = block_.data() + got;
  return true;
}

Sink::Sink(std::size_t buffer_size)
    : buffer_(buffer_size), next_(buffer_.data()), end_(buffer_.data() + buffer_.size()) {}

void Sink::write(const std::uint8_t* data, std::size_t count) {
  if (count == 0) return;  // an empty span may carry no pointer at all
  // Such a piece goes straight to drain(), but only after the buffered bytes, which come before it
  // in the output.
  if (count >= buffer_.size()) {
    if (flush() && !drain(data, count)) failed_ = true;
    return;
  }
  const std::size_t room = static_cast<std::size_t>(end_ - next_);
  // With 10 bytes of room and 30 to write, 10 fill the buffer and 20 start the next.
  if (count > room) {
    std::memcpy(next_, data, room);
    next_ = end_;
    data += room;
    count -= room;
    flush();
  }
  std::memcpy(next_, data, count);
  next_ += count;
}

void Sink::fill(std::uint8_t byte, std::uint64_t count) {
  while (count > 0 && !failed_) {
    if (next_ == end_) flush();
    const std::size_t take =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, static_cast<std::size_t>(end_ - next_)));
    std::memset(next_, byte, take);
    next_ += take;
    count -= take;
  }
}

bool Sink::flush() {
  const auto used = static_cast<std::size_t>(next_ - buffer_.data());
  if (used > 0 && !failed_ && !drain(reinterpret_cast<const std::uint8_t*>(buffer_.data()), used)) {
    failed_ = true;
  }
  // Emptied even after a failure, so that write() and fill() still find room.
  next_ = buffer_.data();
  return !failed_;
}

void Sink::flush_at_end() noexcept {
  if (std::uncaught_exceptions() > 0) return;
  try {
    flush();
  } catch (...) {
    failed_ = true;
  }
}

bool FileSink::drain(const std::uint8_t* data, std::size_t count) {
  // An errno left by an earlier call must not pass for this failure.
  errno = 0;
  if (std::fwrite(data, 1, count, file_) == count) return true;
  error_ = errno;
  return false;
}

VectorSink::VectorSink(std::vector<std::uint8_t>& out) : Sink(1 << 12), out_(out) { keep_room(); }

VectorSink::~VectorSink() {
  ending_ = true;
  flush_at_end();
}

void VectorSink::keep_room() {
  if (out_.capacity() - out_.size() >= capacity()) return;
  // At least doubling the size keeps repeated copying small, and room reserved now spares the last
  // flush an allocation.
  out_.reserve(out_.size() + std::max(out_.size(), capacity()));
}

bool VectorSink::drain(const std::uint8_t* data, std::size_t count) {
  out_.insert(out_.end(), data, data + count);
  if (!ending_) keep_room();
  return true;
}

}  // namespace zv
