/*
 * Routes operator new and the program's Allocate through Take, which asks Refuses before it turns
 * to malloc; all releases go to free. Two independent triggers, a size limit and a running count,
 * live in global atomics that the guard objects set and put back. Because the state is global, two
 * living guards of the same kind would overwrite each other, and the first to go would switch off
 * both.
 */
#include "support/failing_new.h"

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

#include "base/memory.h"

namespace {

constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();
std::atomic<std::size_t> g_fail_from{kNever};
std::atomic<int> g_refused{0};
// FailAllocationsFrom: the allocations counted, and the first to fail.
std::atomic<bool> g_counting{false};
std::atomic<std::size_t> g_made{0};
std::atomic<std::size_t> g_fail_at{kNever};
std::atomic<std::size_t> g_refused_own{0};

// The size limit is tested first, so an allocation it refuses is not counted in g_made.
bool Refuses(std::size_t size) {
  if (size >= g_fail_from.load(std::memory_order_relaxed)) {
    g_refused.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  if (g_counting.load(std::memory_order_relaxed)) {
    // fetch_add returns the count before this allocation. With g_fail_at 2, the first two see 0
    // and 1 and succeed; the third sees 2 and fails, as do those after it.
    return g_made.fetch_add(1, std::memory_order_relaxed) >=
           g_fail_at.load(std::memory_order_relaxed);
  }
  return false;
}

void* Take(std::size_t size) noexcept {
  if (Refuses(size)) return nullptr;
  // malloc(0) may return null, which the callers would take for a failure.
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

namespace veldrix {

// The program's own allocation, as base/memory.cc makes it, failing on
// demand.
Status Allocate(std::size_t size, Op op, void** memory) {
  *memory = Take(size);
  if (*memory != nullptr) return Status::Ok();
  g_refused_own.fetch_add(1, std::memory_order_relaxed);
  return Status::OutOfMemory(op);
}

void Deallocate(void* memory) { std::free(memory); }

}  // namespace veldrix

namespace veldrix::testing {

FailLargeAllocations::FailLargeAllocations(std::size_t bytes) {
  g_refused.store(0);
  g_fail_from.store(bytes);
}

FailLargeAllocations::~FailLargeAllocations() { g_fail_from.store(kNever); }

int FailLargeAllocations::refused() { return g_refused.load(); }

FailAllocationsFrom::FailAllocationsFrom(std::size_t n) {
  g_made.store(0);
  g_refused_own.store(0);
  g_fail_at.store(n);
  // Counting starts last, once the counters and the limit are in place.
  g_counting.store(true);
}

// The counters keep their values, so made() and refused_own() can still be read after the guard is
// gone.
FailAllocationsFrom::~FailAllocationsFrom() {
  g_counting.store(false);
  g_fail_at.store(kNever);
}

std::size_t FailAllocationsFrom::made() { return g_made.load(); }

std::size_t FailAllocationsFrom::refused_own() { return g_refused_own.load(); }

}  // namespace veldrix::testing

// The replaceable allocation functions of the test binary.
void* operator new(std::size_t size) {
  void* memory = Take(size);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}
void* operator new[](std::size_t size) {
  void* memory = Take(size);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Take(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Take(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
