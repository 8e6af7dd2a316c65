// The shapes of zvrom's results: aligned columns for people, CSV with a header
// row and JSON for scripts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zvrom {

enum class Format { kText, kCsv, kJson };

// Columns padded to their widest cell, two blanks apart; the last column is
// not padded, so that lines carry no trailing blanks.
class Table {
 public:
  explicit Table(std::vector<std::string> headings) { rows_.push_back(std::move(headings)); }
  void add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
  std::string text() const;

 private:
  std::vector<std::vector<std::string>> rows_;
};

// A CSV field: quoted when it holds a comma, a quote or a line end.
std::string csv_field(std::string_view text);
// A CSV line of `fields` with its line end.
std::string csv_line(const std::vector<std::string>& fields);

// A JSON string literal, quotes included; control characters as \u escapes,
// other bytes (a name's UTF-8) as they are.
std::string json_string(std::string_view text);

// Writes `text` to standard output.
void print(const std::string& text);

}  // namespace zvrom
