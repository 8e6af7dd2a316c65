/*
 * Turns the --jobs option into a thread count, using the number of usable processors when it is
 * absent.
 */
#include "parallel.hpp"

#include <charconv>
#include <string>

#include "processors.hpp"

namespace zvrom {

unsigned jobs_option(const Command& command, const zv::ParsedArgs& args) {
  const std::optional<std::string> value = args.value("--jobs");
  if (!value) return zv::usable_processors();
  unsigned jobs = 0;
  const char* end = value->data() + value->size();
  const auto [stop, error] = std::from_chars(value->data(), end, jobs);
  // Comparing stop with end refuses trailing text: "8x" converts to 8 but stops at the x.
  if (error != std::errc() || stop != end || jobs == 0 || jobs > 1024) {
    usage_error(command, "-j takes a number of threads from 1 to 1024, not " + *value);
  }
  return jobs;
}

}  // namespace zvrom
