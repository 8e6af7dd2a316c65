#pragma once

#include <string>
#include <string_view>

namespace zv {

// The name cut at its first "." that follows a character other than ".":
// leading dots (as in ".\" or "..\") stay, and a dot in a folder name cuts
// there. A name without such a dot is returned whole.
std::string cut_at_first_dot(std::string_view name);

// The output name the programs derive from an input name: cut, then `suffix`.
std::string derived_name(std::string_view input, std::string_view suffix);

}  // namespace zv
