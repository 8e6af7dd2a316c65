// How many threads a program may usefully run at once, and the memory set-up
// of a program that runs several.
#pragma once

namespace zv {

// The processors this process may run on: on Linux those of its affinity mask
// (so that `taskset` narrows them), elsewhere all the machine's; at least 1.
unsigned usable_processors();

// Makes the allocator take large blocks from its heaps and keep what is freed
// there, instead of mapping each block apart and unmapping it when freed: a
// process that unmaps memory while several of its threads run interrupts every
// processor they run on, which on a busy machine costs milliseconds. Called
// at the start of a program that packs on several threads; what it keeps is
// returned when the program ends. Does nothing where the C library has no
// such settings.
void keep_freed_memory();

}  // namespace zv
