// Work spread over threads: one job per index, each on the next free thread.
#pragma once

#include <cstddef>
#include <functional>

namespace zv {

// Calls `job` once for every index below `count`, on up to `threads` threads
// (fewer when the system starts no more; at least the calling one). Jobs
// must touch nothing that another index touches. When a job throws, the jobs
// not yet begun are not begun and the first exception is thrown again once
// every thread has stopped.
void run_parallel(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& job);

// The same on as many threads as the process may use.
void run_parallel(std::size_t count, const std::function<void(std::size_t)>& job);

// The threads each of `files` jobs gets when they run side by side on
// `threads`: files first, what is left over within each file, at least one.
unsigned threads_per_file(std::size_t files, unsigned threads);

}  // namespace zv
