// The names the programs give their outputs, all derived from an input name
// or a ROM offset.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zv {

// The name cut within its last component (after the last slash; on Windows
// a backslash too) at that component's first "." that follows a character other
// than ".": leading dots of the component stay, and dots in folder names
// never cut, so an output stays in its input's folder. A name whose last
// component has no such dot is returned whole.
std::string cut_at_first_dot(std::string_view name);

// The output name the programs derive from an input name: cut, then `suffix`.
std::string derived_name(std::string_view input, std::string_view suffix);

// zvtext's page for an input name: cut at its first dot, then " -tags",
// " -color" or " new" by the option bits, then ".htm".
std::string page_name(std::string_view input_name, int options);

// zvextract's names of one packed file: the search start in lower-case
// hexadecimal followed by the game's suffix, and the same cut at its dot with
// " expanded.bin".
std::string raw_copy_name(std::uint32_t search_start, std::string_view suffix);
std::string expanded_name(std::string_view raw_name);

}  // namespace zv
