// Work spread over the processors: -j N, and running one job per file on a
// few threads.
#pragma once

#include <cstddef>
#include <functional>

#include "command.hpp"

namespace zvrom {

// -j N (1 or more), or the number of processors when it is not given.
unsigned jobs_option(const Command& command, const zv::ParsedArgs& args);

// The threads each of `files` packings gets when they run side by side on
// `threads`: files first, what is left over within each file, at least one.
unsigned threads_per_file(std::size_t files, unsigned threads);

// Calls `job` once for every index below `count`, on up to `threads` threads
// (fewer when the system starts no more; at least the calling one).
// When a job throws, the jobs not yet begun are not begun and the first
// exception is thrown again once every thread has stopped.
void run_parallel(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& job);

}  // namespace zvrom
