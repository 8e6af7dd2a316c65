// The decoder shared by zvunpack and zvextract.
#pragma once

#include "format.hpp"
#include "io.hpp"

namespace zv {

struct ExpandResult {
  PackedHeader addies;       // the header words as read (missing header bytes count as 0)
  bool truncated = false;    // the input ended inside the header or before offset tail_size + 8
  bool overstated = false;   // expanded_size exceeds expansion_bound(tail_size)
  std::uint64_t written = 0; // bytes handed to the output

  bool damaged() const { return truncated || overstated; }
};

// Decodes the packed file that `in` starts with. The token loop stops before
// a flag byte once the read position reaches tail_size + 8 (a 32-bit sum) or
// the input has no byte left.
//
// A complete stream (the read position reached tail_size + 8) whose header
// does not overstate it gives exactly `expanded_size` bytes, whatever the
// input holds:
// - references that designate bytes not yet produced (distance 0, or a
//   source position below 0) yield 0xFF for each such byte;
// - a trailing item's literal read past the end of the input is 0xFF, and each
//   reference byte read there counts as the 32-bit value with all bits set;
// - output positions beyond everything the items produced are 0xFF.
//
// A header whose expanded_size exceeds expansion_bound(tail_size) is damaged:
// the output is what the items produced, at most `expanded_size` bytes, and
// no 0xFF after them.
//
// A truncated input (it ends inside the header or before tail_size + 8) gives
// what the items decoded before the first one that read past its end, at most
// `expanded_size` bytes, and nothing more: an item is kept only when all its
// bytes were there, so a reference whose second byte is missing is dropped.
//
// Stops early only when `out` reports a failed write. Memory use is fixed,
// whatever the input.
ExpandResult Expand(Source& in, Sink& out);

}  // namespace zv
