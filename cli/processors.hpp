// How many threads a program may usefully run at once.
#pragma once

namespace zv {

// The processors this process may run on: on Linux those of its affinity mask
// (so that `taskset` narrows them), elsewhere all the machine's; at least 1.
unsigned usable_processors();

}  // namespace zv
