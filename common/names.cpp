/*
 * Derives output names from input names by text alone.
 */
#include "names.hpp"

namespace zv {

std::string cut_at_first_dot(std::string_view name) {
  const std::size_t first_other = name.find_first_not_of('.');
  if (first_other == std::string_view::npos) return std::string(name);
  // For "..\ab.c" the search starts at 2, stops at 5 and keeps "..\ab".
  return std::string(name.substr(0, name.find('.', first_other)));
}

std::string derived_name(std::string_view input, std::string_view suffix) {
  std::string name = cut_at_first_dot(input);
  name.append(suffix);
  return name;
}

}  // namespace zv
