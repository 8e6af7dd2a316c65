// Table files: characters of a translation's own font, one entry a line,
// `HEX=TEXT` (the bytes in hexadecimal, then the text in UTF-8 that stands
// for them), read before the built-in characters by dump and build.
//
// Dump takes the longest byte sequence the table holds, build the longest
// text. Where a text could be read in two ways (an entry "the" beside plain
// ASCII, "éé" beside "é"), dump writes a [sep] tag, which build reads as
// nothing, wherever build's longest reading would differ; of two entries of
// the same text build takes the first and dump writes the other's bytes as
// tags. So building the script that dump writes gives the bytes again with
// every table that loads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zv {

struct TableEntry {
  std::vector<std::uint8_t> bytes;
  std::string text;
  std::uint64_t line = 0;
};

struct TableError {
  std::uint64_t line = 0;
  std::string message;
};

// Byte strings and where each ends: walked one byte at a time.
class PrefixTree {
 public:
  static constexpr std::uint32_t kRoot = 0;
  static constexpr std::uint32_t kNone = UINT32_MAX;

  PrefixTree() : ends_(1, -1) {}

  // Adds `key` for `entry`; a key already held keeps its first entry.
  void add(std::span<const std::uint8_t> key, int entry);

  // The node after `node` on `byte`, or kNone.
  std::uint32_t step(std::uint32_t node, std::uint8_t byte) const {
    const auto found = edges_.find(std::uint64_t{node} << 8 | byte);
    return found == edges_.end() ? kNone : found->second;
  }
  // The entry whose key ends at `node`, or -1.
  int entry_at(std::uint32_t node) const { return ends_[node]; }

 private:
  std::unordered_map<std::uint64_t, std::uint32_t> edges_;
  std::vector<int> ends_;
};

class ScriptTable {
 public:
  // The table of a table file's text; nullopt and `error` (its line) for a
  // line that is no entry, or an entry no script can hold.
  static std::optional<ScriptTable> parse(std::string_view text, TableError& error);

  const std::vector<TableEntry>& entries() const { return entries_; }
  const TableEntry& entry(int index) const { return entries_[static_cast<std::size_t>(index)]; }

  const PrefixTree& by_bytes() const { return by_bytes_; }
  const PrefixTree& by_text() const { return by_text_; }
  std::size_t longest_bytes() const { return longest_bytes_; }
  std::size_t longest_text() const { return longest_text_; }

  // The entry build reads for exactly `text` (the first of that text), or -1.
  int entry_of_text(std::string_view text) const;

 private:
  std::vector<TableEntry> entries_;
  PrefixTree by_bytes_;
  PrefixTree by_text_;
  std::size_t longest_bytes_ = 0;
  std::size_t longest_text_ = 0;
};

// The built-in character set as a table file: printable ASCII but "#", "$"
// and "[" (which the script writes as its own), and every double-byte
// character, one entry a line, after a comment that says so.
std::string built_in_table_text();

}  // namespace zv
