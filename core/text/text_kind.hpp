// Which files hold the games' text: a rule over the text tokenizer's tokens,
// so that a listing or a batch dump can tell text files from data without a
// person looking at each one.
//
// A file holds text when, of its bytes that are not zeros (zero runs and lone
// zeros separate messages and pad them), at most one in 16 is a byte the
// games show as nothing (a control character other than tab, line feed and
// carriage return, a byte of no class, a lead byte whose trail byte lies
// outside 0xA1..0xFE), when it has at least one sign of the games' text (a
// double-byte character, whether its cell is assigned or not, or a code: a
// colour, a glyph, a "$" code) for every 512 such bytes, when at least one
// in 4 of them belongs to a letter (A to Z, a to z) or a double-byte
// character, and when it uses at least 8 different byte values (a run of one
// character is data).
// A file whose jump word (the big-endian word in bytes 8 to 11) points inside
// it, and whose bytes from there on hold text while the bytes before do not
// read as text, holds text after a header.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "io.hpp"

namespace zv {

enum class TextKind : std::uint8_t {
  kData,
  kText,            // text from its first byte
  kTextAfterJump,   // text from where its jump word points, after a header
};

// "text" or "data", as listings show it.
std::string_view text_kind_name(TextKind kind);
inline bool holds_text(TextKind kind) { return kind != TextKind::kData; }

// The kind of a whole file in memory.
TextKind text_kind(std::span<const std::uint8_t> bytes);

// The same for bytes written to it, such as a decoder's output; finish()
// after the last one. `expected_size` is the most bytes that will come (an
// expanded_size): once the bytes so far make the file data whatever follows,
// a write reports failure, so that a decoder writing into it stops early.
// Memory is fixed.
class TextKindSink final : public Sink {
 public:
  explicit TextKindSink(std::uint64_t expected_size);
  ~TextKindSink() override;

  TextKind finish();

 private:
  bool drain(const std::uint8_t* data, std::size_t count) override;

  class Meter;
  std::unique_ptr<Meter> meter_;
};

}  // namespace zv
