// The smallest-output packer on arbitrary data: its stream holds only
// well-formed references, is never longer than the greedy encoder's, on short
// data is exactly as long as the best of all parses, and its packed file
// expands to the data again. Encoding from awkward blocks changes nothing, and
// the shortest blocks, which force decisions, keep it sound and no longer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "encoder.hpp"
#include "fuzz_support.hpp"
#include "group_emitter.hpp"
#include "io.hpp"
#include "packed_file.hpp"
#include "parse_search.hpp"
#include "smallest_parse.hpp"
#include "token_items.hpp"

namespace {

// The search of all parses looks at every distance for every position: keep it to short data.
constexpr std::size_t kSearchLimit = 48;

zvfuzz::Bytes stream_of(zv::Source& source, const zv::Parser& parser) {
  zvfuzz::Bytes stream;
  {
    zv::VectorSink sink(stream);
    zv::GroupEmitter emitter(sink);
    parser(source, emitter);
    emitter.finish();
  }
  return stream;
}

zvfuzz::Bytes stream_of(std::span<const std::uint8_t> input, const zv::Parser& parser) {
  zv::MemorySource source(input);
  return stream_of(source, parser);
}

void expect_sound(const zvfuzz::Bytes& stream, const zvfuzz::Bytes& greedy, const char* what) {
  if (!zvtest::references_well_formed(stream)) zvfuzz::mismatch(what);
  if (stream.size() > greedy.size())
    zvfuzz::mismatch("longer than the greedy stream", 0, static_cast<int>(greedy.size()),
                     static_cast<int>(stream.size()));
}

// The packed file holds the stream behind its header and expands to the data.
void expect_round_trip(std::span<const std::uint8_t> input, const zvfuzz::Bytes& stream,
                       const zv::SmallestOptions& options) {
  zvfuzz::Bytes packed;
  zv::PackedFile file;
  {
    zv::MemorySource in(input);
    zv::VectorSink out(packed);
    file = zv::write_packed(in, static_cast<std::uint32_t>(input.size()), out, zv::smallest_parser(options));
  }
  file.header.write(packed.data());
  const std::span<const std::uint8_t> held(packed.data() + zv::kHeaderSize,
                                           std::min(stream.size(), packed.size() - zv::kHeaderSize));
  zvfuzz::expect_same_bytes("the packed file's stream", stream, held);
  zvfuzz::expect_expands_to(packed, input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  const zvfuzz::Bytes greedy = stream_of(input, zv::greedy_parser());
  const zvfuzz::Bytes stream = stream_of(input, zv::smallest_parser());
  expect_sound(stream, greedy, "a reference that is not well-formed");

  zvfuzz::ChunkedSource chunked(input);
  zvfuzz::expect_same_bytes("token stream, blocks", stream, stream_of(chunked, zv::smallest_parser()));

  if (size <= kSearchLimit) {
    const zvtest::SmallestOfAllParses smallest = zvtest::smallest_of_all_parses(input);
    if (stream.size() != smallest.stream)
      zvfuzz::mismatch("stream against the search of all parses", 0, static_cast<int>(smallest.stream),
                       static_cast<int>(stream.size()));
  }
  expect_round_trip(input, stream, {});

  const zv::SmallestOptions shortest{.block = zv::kSmallestBlock};
  const zvfuzz::Bytes forced = stream_of(input, zv::smallest_parser(shortest));
  expect_sound(forced, greedy, "a reference that is not well-formed, shortest blocks");
  expect_round_trip(input, forced, shortest);
  return 0;
}
