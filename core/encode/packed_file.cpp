#include "packed_file.hpp"

#include <array>

#include "group_emitter.hpp"

namespace zv {

namespace {

// Passes bytes on to another sink and keeps what the padding needs to know:
// how many were written and the last of them.
class TrackingSink final : public Sink {
 public:
  explicit TrackingSink(Sink& inner) : Sink(1 << 12), inner_(inner) {}
  ~TrackingSink() override { flush_at_end(); }

  std::uint64_t written() const { return written_; }
  std::uint8_t last() const { return last_; }

 private:
  bool drain(const std::uint8_t* data, std::size_t count) override {
    inner_.write(data, count);
    written_ += count;
    last_ = data[count - 1];
    return !inner_.failed();
  }

  Sink& inner_;
  std::uint64_t written_ = 0;
  std::uint8_t last_ = 0;
};

}  // namespace

PackedFile write_packed(Source& data, std::uint32_t expanded_size, Sink& out, const Parser& parser) {
  std::array<std::uint8_t, kHeaderSize> provisional{};
  PackedHeader::provisional(expanded_size).write(provisional.data());

  PackedFile result;
  TrackingSink tracked(out);
  tracked.write(provisional.data(), provisional.size());
  GroupEmitter emitter(tracked);
  parser(data, emitter);
  emitter.finish();
  result.encoded_end = emitter.position();
  tracked.flush();

  // The padding repeats the last byte before it (a header byte when the stream is empty).
  const auto length = static_cast<std::uint32_t>(tracked.written());
  const std::uint32_t padding = (4 - length % 4) % 4;
  out.fill(tracked.last(), padding);

  result.header.tail_size = length - 8;
  result.header.packed_size = length + padding;
  result.header.expanded_size = expanded_size;
  return result;
}

std::vector<std::uint8_t> pack_bytes(std::span<const std::uint8_t> data, const Parser& parser) {
  std::vector<std::uint8_t> packed;
  PackedFile file;
  {
    MemorySource source(data);
    VectorSink sink(packed);
    file = write_packed(source, static_cast<std::uint32_t>(data.size()), sink, parser);
  }
  file.header.write(packed.data());
  return packed;
}

}  // namespace zv
