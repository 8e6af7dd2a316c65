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

using zv::run_parallel;
using zv::threads_per_file;

}  // namespace zvrom
