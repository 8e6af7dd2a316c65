#include "threads.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "processors.hpp"

namespace zv {

void run_parallel(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& job) {
  std::atomic<std::size_t> next{0};
  std::mutex failure_lock;
  std::exception_ptr failure;
  auto worker = [&] {
    for (std::size_t i = next++; i < count; i = next++) {
      try {
        job(i);
      } catch (...) {
        const std::lock_guard<std::mutex> hold(failure_lock);
        if (!failure) failure = std::current_exception();
        next = count;
      }
    }
  };
  const std::size_t helpers = std::min<std::size_t>(threads, count) - (count > 0 && threads > 0 ? 1 : 0);
  std::vector<std::thread> pool;
  // A thread the system will not start (a limit on processes or memory)
  // leaves the jobs to those that did start: fewer threads, the same results.
  try {
    pool.reserve(helpers);
    for (std::size_t t = 0; t < helpers; ++t) pool.emplace_back(worker);
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  worker();
  for (std::thread& thread : pool) thread.join();
  if (failure) std::rethrow_exception(failure);
}

void run_parallel(std::size_t count, const std::function<void(std::size_t)>& job) {
  run_parallel(count, usable_processors(), job);
}

unsigned threads_per_file(std::size_t files, unsigned threads) {
  const auto side_by_side = static_cast<unsigned>(std::clamp<std::size_t>(files, 1, std::max(threads, 1u)));
  return std::max(1u, threads / side_by_side);
}

}  // namespace zv
