// The encoder on arbitrary data: on short data its token stream must equal the
// exhaustive reference search byte for byte, and the match finder asked at
// every position must agree with the exhaustive search there; on all data its
// result must be 4078 plus the length, and the packed file around its stream
// must expand to the data again, undamaged. Encoding from awkward blocks, or
// through the parser for several threads, changes nothing. Inputs with a mark
// of their own also describe long data that repeats (see long_repeats).
#include <cstddef>
#include <cstdint>
#include <span>

#include "encoder.hpp"
#include "exhaustive_encoder.hpp"
#include "format.hpp"
#include "fuzz_support.hpp"
#include "io.hpp"
#include "match_finder.hpp"

namespace {

// The exhaustive search tries every window position for every length: keep it to short data.
constexpr std::size_t kExhaustiveLimit = 64;

// The packed file as the compressor lays it out: header, stream, padding that
// repeats the byte before it.
zvfuzz::Bytes packed_file(const zvfuzz::Bytes& tokens, std::size_t data_size) {
  const auto stream = static_cast<std::uint32_t>(tokens.size());
  const std::uint32_t padded =
      (static_cast<std::uint32_t>(zv::kHeaderSize) + stream + 3u) / 4u * 4u;
  zvfuzz::Bytes file(zv::kHeaderSize);
  zv::store_be32(file.data(), padded);
  zv::store_be32(file.data() + 4, 4u + stream);
  zv::store_be32(file.data() + 8, static_cast<std::uint32_t>(data_size));
  file.insert(file.end(), tokens.begin(), tokens.end());
  while (file.size() < padded) file.push_back(file.back());
  return file;
}

// Inputs that begin with this byte also describe data that repeats with a
// short period for longer than the window, broken here and there: the encoder
// matches such data a way of its own, and it must still be what the
// exhaustive search finds. It is long data, but its items are long, so the
// exhaustive search stays quick.
constexpr std::uint8_t kRepeatsMarker = 0xA5;

// After the marker: the period (1 to 20) and its bytes, a byte for the length
// (8200 bytes and up to 4080 more), then three bytes for each byte changed:
// where (past the first window), and what it is XORed with.
zvfuzz::Bytes long_repeats(std::span<const std::uint8_t> input) {
  std::size_t at = 1;
  const auto next = [&]() -> std::uint8_t { return at < input.size() ? input[at++] : 0; };
  const std::size_t period = 1 + next() % 20;
  zvfuzz::Bytes unit(period);
  for (std::uint8_t& byte : unit) byte = next();
  const std::size_t length = 8200 + 16 * std::size_t{next()};
  zvfuzz::Bytes data(length);
  for (std::size_t i = 0; i < length; ++i) data[i] = unit[i % period];
  while (at + 3 <= input.size()) {
    const std::size_t where = 4096 + (std::size_t{next()} << 8 | next()) % (length - 4096);
    data[where] = static_cast<std::uint8_t>(data[where] ^ (next() | 1));
  }
  return data;
}

void expect_long_repeats_exhaustive(std::span<const std::uint8_t> input) {
  const zvfuzz::Bytes data = long_repeats(input);
  zvfuzz::Bytes tokens;
  {
    zv::MemorySource in(data);
    zv::VectorSink out(tokens);
    zv::ZVpress(in, out);
  }
  zvfuzz::Bytes reference;
  {
    zv::VectorSink out(reference);
    zvtest::ZVpress_exhaustive(data, out);
  }
  zvfuzz::expect_same_bytes("long repeats against the exhaustive search", reference, tokens);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  zvfuzz::Bytes tokens;
  std::uint32_t end = 0;
  {
    zv::MemorySource in(input);
    zv::VectorSink out(tokens);
    end = zv::ZVpress(in, out);
  }
  if (end != zv::kPrefill + size)
    zvfuzz::mismatch("encoder result", size, static_cast<int>(zv::kPrefill + size),
                     static_cast<int>(end));

  zvfuzz::Bytes chunked_tokens;
  {
    zvfuzz::ChunkedSource in(input);
    zv::VectorSink out(chunked_tokens);
    zv::ZVpress(in, out);
  }
  zvfuzz::expect_same_bytes("token stream, blocks", tokens, chunked_tokens);

  zvfuzz::Bytes threaded_tokens;
  {
    zv::MemorySource in(input);
    zv::VectorSink out(threaded_tokens);
    zv::GroupEmitter emitter(out);
    zv::greedy_parser(3)(in, emitter);
    emitter.finish();
  }
  zvfuzz::expect_same_bytes("token stream, three threads", tokens, threaded_tokens);

  if (size <= kExhaustiveLimit) {
    zvfuzz::Bytes reference;
    std::uint32_t reference_end = 0;
    {
      zv::VectorSink out(reference);
      reference_end = zvtest::ZVpress_exhaustive(input, out);
    }
    zvfuzz::expect_same_bytes("token stream against the exhaustive search", reference, tokens);
    if (reference_end != end)
      zvfuzz::mismatch("result against the exhaustive search", 0, static_cast<int>(reference_end),
                       static_cast<int>(end));

    zv::MemorySource in(input);
    zv::MatchFinder finder(in);
    for (std::uint32_t p = zv::kPrefill; p < zv::kPrefill + size; ++p) {
      if (!finder.has(p)) zvfuzz::mismatch("match finder: the data ended early");
      const zv::Match found = finder.longest(p);
      const zvtest::ExhaustiveMatch expected = zvtest::exhaustive_match(input, p);
      if (found.length != expected.length)
        zvfuzz::mismatch("match length at every position", p - zv::kPrefill,
                         static_cast<int>(expected.length), static_cast<int>(found.length));
      if (expected.length > 0 && found.position != expected.position)
        zvfuzz::mismatch("match position at every position", p - zv::kPrefill,
                         static_cast<int>(expected.position), static_cast<int>(found.position));
    }
  }

  if (size >= 2 && input[0] == kRepeatsMarker) expect_long_repeats_exhaustive(input);

  const zvfuzz::Bytes packed = packed_file(tokens, size);
  zvfuzz::expect_expands_to(packed, input);
  return 0;
}
