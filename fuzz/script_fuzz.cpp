// The promise of the text scripts on arbitrary bytes, with and without a
// jump: the script builds the bytes again and is the script of what it
// builds. The same bytes read as a script must build, or be refused, in the
// same way whatever blocks they arrive in.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "fuzz_support.hpp"
#include "io.hpp"
#include "text_script.hpp"

namespace {

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

void check_promise(std::span<const std::uint8_t> text, bool jump) {
  const std::string script = zv::dump_script(text, jump);
  const zv::BuiltScript built = zv::build_script(script);
  if (built.error) zvfuzz::mismatch("a script that dump wrote is refused");
  zvfuzz::expect_same_bytes("build of the dump", text, built.bytes);
  const std::string again = zv::dump_script(built.bytes, jump);
  zvfuzz::expect_same_bytes("dump of the build", bytes_of(script), bytes_of(again));

  // The text in awkward blocks, as the decoder hands it over.
  zvfuzz::Bytes pieces;
  {
    zv::VectorSink out(pieces);
    zv::ScriptDump dump(out, jump);
    zvfuzz::ChunkedSource in(text);
    for (int b = in.get(); b >= 0; b = in.get()) {
      const auto byte = static_cast<std::uint8_t>(b);
      dump.write(&byte, 1);
      if (in.buffered_count() == 0) dump.flush();
    }
    dump.finish();
  }
  zvfuzz::expect_same_bytes("dump from blocks", bytes_of(script), pieces);
}

// What a script builds, up to a bound (a short script may stand for many
// zeros), and how it ends.
struct Reading {
  zvfuzz::Bytes bytes;
  std::optional<zv::ScriptError> error;
};

Reading read_script(zv::Source& in) {
  constexpr std::size_t kBound = 1 << 20;
  zv::ScriptBuild build(in);
  Reading reading;
  for (int b = build.get(); b >= 0 && reading.bytes.size() < kBound; b = build.get()) {
    reading.bytes.push_back(static_cast<std::uint8_t>(b));
  }
  reading.error = build.error();
  return reading;
}

// The bytes read as a script, whole and in blocks.
void check_as_script(std::span<const std::uint8_t> data) {
  zv::MemorySource whole_in(data);
  const Reading whole = read_script(whole_in);
  zvfuzz::ChunkedSource chunked_in(data);
  const Reading chunked = read_script(chunked_in);
  zvfuzz::expect_same_bytes("build from blocks", whole.bytes, chunked.bytes);
  if (whole.error.has_value() != chunked.error.has_value()) zvfuzz::mismatch("refused in one way of reading only");
  if (whole.error && (whole.error->line != chunked.error->line || whole.error->column != chunked.error->column ||
                      whole.error->message != chunked.error->message)) {
    zvfuzz::mismatch("refused at another place when read in blocks");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  check_promise(input, false);
  check_promise(input, true);
  check_as_script(input);
  return 0;
}
