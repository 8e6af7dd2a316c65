// Work spread over the processors: -j N, and running one job per file on a
// few threads.
#pragma once

#include <cstddef>
#include <functional>

#include "command.hpp"

namespace zvrom {

// -j N (1 or more), or the number of processors when it is not given.
unsigned jobs_option(const Command& command, const zv::ParsedArgs& args);

// Calls `job` once for every index below `count`, on up to `threads` threads.
// When a job throws, the jobs not yet begun are not begun and the first
// exception is thrown again once every thread has stopped.
void run_parallel(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& job);

}  // namespace zvrom
