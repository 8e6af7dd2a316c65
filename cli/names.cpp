/*
 * Builds output names as plain text, without touching the file system. The derived names go
 * through cut_at_first_dot and gain a suffix, while raw_copy_name starts from a number instead.
 */
#include "names.hpp"

#include <cstdio>

#include "transpose.hpp"

namespace zv {

namespace {

// What ends a folder's name in a path: on Windows both slashes.
#ifdef _WIN32
constexpr std::string_view kFolderEnds = "\\/";
#else
constexpr std::string_view kFolderEnds = "/";
#endif

}  // namespace

std::string cut_at_first_dot(std::string_view name) {
  const std::size_t folder_end = name.find_last_of(kFolderEnds);
  const std::size_t start = folder_end == std::string_view::npos ? 0 : folder_end + 1;
  const std::string_view file_name = name.substr(start);
  // For out.d/..game.v2.z the component starts at 6, its first other character is at 2 and the dot
  // at 6, so 12 characters remain: out.d/..game.
  const std::size_t first_other = file_name.find_first_not_of('.');
  if (first_other == std::string_view::npos) return std::string(name);
  const std::size_t dot = file_name.find('.', first_other);
  if (dot == std::string_view::npos) return std::string(name);
  return std::string(name.substr(0, start + dot));
}

std::string derived_name(std::string_view input, std::string_view suffix) {
  std::string name = cut_at_first_dot(input);
  name.append(suffix);
  return name;
}

std::string page_name(std::string_view input_name, int options) {
  std::string_view suffix = " new.htm";
  // The messages bit is tested first, so it decides the suffix when both bits are set.
  if ((options & kMessagesBit) != 0) {
    suffix = " -tags.htm";
  } else if ((options & kColourOffBit) != 0) {
    suffix = " -color.htm";
  }
  return derived_name(input_name, suffix);
}

std::string raw_copy_name(std::uint32_t search_start, std::string_view suffix) {
  // A 32-bit value needs at most 8 hexadecimal digits and the terminator.
  char digits[16];
  std::snprintf(digits, sizeof digits, "%x", search_start);
  std::string name = digits;
  name.append(suffix);
  return name;
}

std::string expanded_name(std::string_view raw_name) { return derived_name(raw_name, " expanded.bin"); }

}  // namespace zv
