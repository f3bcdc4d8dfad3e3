/*
 * Replaces the test binary's global operator new and delete with versions over malloc and free
 * that check a size limit first. A FailLargeAllocations object sets the limit and its destructor
 * lifts it. The limit is shared by the whole process, so other threads feel it too, and the end of
 * a nested object also ends the outer one's limit.
 */
#include "support/failing_new.h"

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

namespace {

constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();
std::atomic<std::size_t> g_fail_from{kNever};
std::atomic<int> g_refused{0};

void* Allocate(std::size_t size) noexcept {
  if (size >= g_fail_from.load(std::memory_order_relaxed)) {
    g_refused.fetch_add(1, std::memory_order_relaxed);
    return nullptr;
  }
  // malloc(0) may return null, which the callers would take for exhausted memory.
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

namespace veldrix::testing {

FailLargeAllocations::FailLargeAllocations(std::size_t bytes) {
  // Cleared before the limit is set, so no refusal under the new limit is lost.
  g_refused.store(0);
  g_fail_from.store(bytes);
}

// The count stays, so it can be read after the object is gone.
FailLargeAllocations::~FailLargeAllocations() { g_fail_from.store(kNever); }

int FailLargeAllocations::refused() { return g_refused.load(); }

}  // namespace veldrix::testing

// The replaceable allocation functions of the test binary.
void* operator new(std::size_t size) {
  void* memory = Allocate(size);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}
void* operator new[](std::size_t size) {
  void* memory = Allocate(size);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
