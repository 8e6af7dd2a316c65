// The games' text as an editable script (UTF-8) and back, losslessly: for
// every byte string x, building the script that dumping x writes gives x
// again, byte for byte.
//
// The script: printable ASCII as itself ("[[" for "["), a line feed as a line
// end, a double-byte character as the character the games show, each code as
// a tag in brackets ([blue], [page], [player 01 02], [zeros 4], ...), and any
// other byte or pair as [byte XX] or [pair XX YY]. With a jump, the bytes before
// the text's start come first, in [header ...] lines of up to 16 bytes. Dumping
// writes a line end after the tags that break a line on the page and after
// [zeros N]; building skips one line end right after those tags, and the line
// end that ends the script.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io.hpp"

namespace zv {

class ScriptTable;  // script_table.hpp

// Writes the script of the text bytes written to it; finish() after the last
// byte. With `jump`, the big-endian word in bytes 8 to 11 names where the text
// starts (as for the pages), and the bytes before that go into header lines; a
// text shorter than 12 bytes has no jump word and starts at its first byte.
// With a table, its entries come before the built-in characters (see
// script_table.hpp); the table must outlive the dump.
// Memory is fixed, whatever the length of the text.
class ScriptDump final : public Sink {
 public:
  ScriptDump(Sink& script, bool jump, const ScriptTable* table = nullptr);
  ~ScriptDump() override;

  void finish();

  std::uint64_t header_size() const;  // the bytes in header lines
  std::uint64_t text_size() const;    // the bytes after them

 private:
  bool drain(const std::uint8_t* data, std::size_t count) override;

  class Writer;
  std::unique_ptr<Writer> writer_;
};

// A place in a script: line and column counted from 1, the column in characters.
struct ScriptError {
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  std::string message;  // what is wrong, and how to write it instead
};

// The bytes a script stands for, read as they are needed. What it cannot
// build is noted, and reading goes on after it: error() tells the first,
// errors() up to 100 of them in order, errors_not_kept() how many more there
// were; once there is one, the bytes are no build of the script. A UTF-8
// byte-order mark at the start is skipped; CR LF counts as a line end. With
// a table, its entries' texts come before the built-in characters. Memory is
// fixed (the table must outlive the build).
class ScriptBuild final : public Source {
 public:
  explicit ScriptBuild(Source& script, const ScriptTable* table = nullptr);
  ~ScriptBuild() override;

  const std::optional<ScriptError>& error() const;
  const std::vector<ScriptError>& errors() const;
  std::uint64_t errors_not_kept() const;
  std::uint64_t size() const;  // the bytes handed out so far

 private:
  bool refill() override;

  class Parser;
  std::unique_ptr<Parser> parser_;
  std::vector<std::uint8_t> block_ = std::vector<std::uint8_t>(std::size_t{1} << 14);
  std::uint64_t size_ = 0;
};

// Both in memory.
std::string dump_script(std::span<const std::uint8_t> text, bool jump, const ScriptTable* table = nullptr);

struct BuiltScript {
  std::vector<std::uint8_t> bytes;
  std::optional<ScriptError> error;  // the first
  std::vector<ScriptError> errors;   // up to 100
};
BuiltScript build_script(std::string_view script, const ScriptTable* table = nullptr);

// The tag names, as a script writes them, for lists and hints.
std::span<const std::string_view> script_tag_names();

}  // namespace zv
