// Memory that runs out while bytes are staged in memory: the write that meets
// it throws std::bad_alloc, which the programs report, and no destructor on
// the way throws again (that would end the program at once). This test
// program replaces the global operator new so that a test can refuse memory.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <optional>
#include <vector>

#include "io.hpp"

namespace {

std::atomic<bool> refusing{false};

void* allocate(std::size_t size) {
  if (refusing.load()) throw std::bad_alloc();
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

void* allocate_or_null(std::size_t size) noexcept {
  if (refusing.load()) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

// Memory refused from start() (or at once) for as long as it lives.
struct NoMoreMemory {
  explicit NoMoreMemory(bool now = true) { refusing = now; }
  ~NoMoreMemory() { refusing = false; }
  void start() { refusing = true; }
};

using Bytes = std::vector<std::uint8_t>;

TEST(MemoryExhaustion, AVectorSinksLastFlushNeedsNoMemory) {
  Bytes out;
  std::optional<zv::VectorSink> sink(std::in_place, out);
  sink->write(Bytes(10000, 1));  // straight into the vector, which may then be full
  for (int i = 0; i < 3000; ++i) sink->put(2);
  {
    const NoMoreMemory refused;
    sink.reset();  // hands the 3000 buffered bytes on
  }
  ASSERT_EQ(out.size(), 13000u);
  EXPECT_EQ(out[9999], 1);
  EXPECT_EQ(out[10000], 2);
  EXPECT_EQ(out.back(), 2);
}

TEST(MemoryExhaustion, AWriteThatFindsNoMemoryThrowsOnceThroughTheSinksDestructor) {
  Bytes out;
  const Bytes block(1 << 20, 3);
  EXPECT_THROW(
      {
        NoMoreMemory refused(false);  // declared first: it outlives the sink
        zv::VectorSink sink(out);
        for (int i = 0; i < 100; ++i) sink.put(4);
        refused.start();
        sink.write(block);  // needs a larger vector: refused, with 100 bytes still buffered
      },
      std::bad_alloc);
  EXPECT_LE(out.size(), 100u);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate_or_null(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate_or_null(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
