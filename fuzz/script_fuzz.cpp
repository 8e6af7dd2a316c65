// The promise of the text scripts on arbitrary bytes, with and without a
// jump, and with a table file drawn from the input: the script builds the
// bytes again and is the script of what it builds. The same bytes read as a
// script must build, or be refused, in the same way whatever blocks they
// arrive in.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "io.hpp"
#include "script_table.hpp"
#include "text_script.hpp"

namespace {

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

void check_promise(std::span<const std::uint8_t> text, bool jump, const zv::ScriptTable* table = nullptr) {
  const std::string script = zv::dump_script(text, jump, table);
  const zv::BuiltScript built = zv::build_script(script, table);
  if (built.error) zvfuzz::mismatch(("a script that dump wrote is refused: " + built.error->message).c_str());
  zvfuzz::expect_same_bytes("build of the dump", text, built.bytes);
  const std::string again = zv::dump_script(built.bytes, jump, table);
  zvfuzz::expect_same_bytes("dump of the build", bytes_of(script), bytes_of(again));

  // The text in awkward blocks, as the decoder hands it over.
  zvfuzz::Bytes pieces;
  {
    zv::VectorSink out(pieces);
    zv::ScriptDump dump(out, jump, table);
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

// A table that loads, drawn from `seed`: entries of one to three units
// (ASCII, characters, bytes of no class) and texts from a few pieces that
// overlap (a letter, an accented letter doubled, a word beside its letters, a
// built-in character), some of them of the same text or the same bytes.
zv::ScriptTable random_table(std::uint32_t seed) {
  static const char* const kTexts[] = {"a", "b", "ab", "the", "é", "éé", "ée", "あ", "あい", "x y", "—", "Ω", "t"};
  static const std::uint8_t kUnits[][2] = {{'a', 0}, {'t', 0}, {'h', 0}, {'e', 0}, {0x80, 0}, {0xFF, 0}, {0xD0, 0},
                                           {0xA4, 0xA2}, {0xA4, 0xA4}, {0xA9, 0xA1}, {0xA4, 0x00}, {0x0A, 0}};
  std::minstd_rand rng(seed);
  const auto draw = [&rng] { return static_cast<unsigned>(rng()); };
  std::string file;
  for (unsigned entries = draw() % 12; entries > 0; --entries) {
    for (unsigned units = 1 + draw() % 3; units > 0; --units) {
      const auto& unit = kUnits[draw() % std::size(kUnits)];
      const bool pair = unit[0] >= 0xA1 && unit[0] <= 0xCF;
      static constexpr char kHex[] = "0123456789ABCDEF";
      for (int i = 0; i < (pair ? 2 : 1); ++i) {
        file += kHex[unit[i] >> 4];
        file += kHex[unit[i] & 0xF];
      }
    }
    file += "=";
    for (unsigned pieces = 1 + draw() % 2; pieces > 0; --pieces) file += kTexts[draw() % std::size(kTexts)];
    file += "\n";
  }
  zv::TableError error;
  std::optional<zv::ScriptTable> table = zv::ScriptTable::parse(file, error);
  if (!table) {
    zvfuzz::mismatch(("a table of valid entries is refused at line " + std::to_string(error.line) + ": " + error.message).c_str());
  }
  return std::move(*table);
}

// What a script builds, up to a bound (a short script may stand for many
// zeros), and how it ends.
struct Reading {
  zvfuzz::Bytes bytes;
  std::optional<zv::ScriptError> error;
  std::vector<zv::ScriptError> errors;
};

Reading read_script(zv::Source& in) {
  constexpr std::size_t kBound = 1 << 20;
  zv::ScriptBuild build(in);
  Reading reading;
  for (int b = build.get(); b >= 0 && reading.bytes.size() < kBound; b = build.get()) {
    reading.bytes.push_back(static_cast<std::uint8_t>(b));
  }
  reading.error = build.error();
  reading.errors = build.errors();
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
  if (whole.errors.size() != chunked.errors.size()) zvfuzz::mismatch("another number of errors when read in blocks");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  check_promise(input, false);
  check_promise(input, true);
  check_as_script(input);
  if (size > 0) {
    const zv::ScriptTable table = random_table(static_cast<std::uint32_t>(data[0]) * 2654435761u + static_cast<std::uint32_t>(size));
    check_promise(input.subspan(1), false, &table);
  }
  // The bytes as a table file: refused with a line, or a table that keeps the promise.
  zv::TableError error;
  const std::optional<zv::ScriptTable> read = zv::ScriptTable::parse({reinterpret_cast<const char*>(data), size}, error);
  if (read) {
    static constexpr std::uint8_t kText[] = "the \x80\x81\xA4\xA2\xA4\xA2 caf\xE9\xFF\xD0\x00\x00\x00$W#O";
    check_promise(kText, false, &*read);
    check_promise(input, true, &*read);
  } else if (error.line == 0 || error.message.empty()) {
    zvfuzz::mismatch("a table refused without its line or why");
  }
  return 0;
}
