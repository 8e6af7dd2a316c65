// Work spread over the processors: -j N, and running one job per file on a
// few threads.
#pragma once

#include <cstddef>
#include <functional>

#include "command.hpp"
#include "threads.hpp"

namespace zvrom {

// -j N (1 or more), or the number of processors when it is not given.
unsigned jobs_option(const Command& command, const zv::ParsedArgs& args);

// The threads each of `files` packings gets when they run side by side on
// `threads`: files first, what is left over within each file, at least one.
unsigned threads_per_file(std::size_t files, unsigned threads);

using zv::run_parallel;

}  // namespace zvrom
