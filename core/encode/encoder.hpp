// The encoder: turns data into the token stream of a packed file. A parser
// chooses the items (literals and references); a GroupEmitter writes them.
// The greedy parser gives every item the longest match that the window holds
// (3 to 18 bytes, the window reaching into the prefill and running on into the
// lookahead) and, among equally long ones, the oldest position; otherwise a
// literal. That choice is the packed files' byte-for-byte format of record.
#pragma once

#include <cstdint>
#include <functional>

#include "group_emitter.hpp"
#include "io.hpp"

namespace zv {

// Chooses the items for the data (everything after the prefill) read from the
// source to its end, and hands them to the emitter in order, starting at write
// position 4078. It does not finish the emitter.
using Parser = std::function<void(Source& data, GroupEmitter& out)>;

// The greedy parse on one thread.
void greedy_parse(Source& data, GroupEmitter& out);

// The greedy parse on `threads` threads (0 or 1: one): regions of the data
// are parsed apart and joined. The items, and so the bytes, are the same for
// every thread count. Data under 256 KiB is parsed on one thread; memory is
// bounded by the regions in flight (about 205 KiB each, two per thread and
// two more) and a search's 1.3 MiB of tables per thread, not by the data.
void parallel_greedy_parse(Source& data, GroupEmitter& out, unsigned threads);
Parser greedy_parser(unsigned threads = 1);

// How many threads are worth starting for `data_size` bytes on `processors`
// processors: one for every 128 KiB of data, within the processors (regions
// of 64 KiB, so that every thread gets two of them).
unsigned greedy_threads(std::uint64_t data_size, unsigned processors);

// Appends the token stream of the greedy parse of `data` to `out`. Returns the
// write position after the last item (4078 + data length).
std::uint32_t ZVpress(Source& data, Sink& out);

}  // namespace zv
