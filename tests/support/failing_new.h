// Memory that runs out on demand, for the tests of what the program does
// when an allocation fails. The test binary's allocation functions, both
// operator new and the program's own Allocate (base/memory.h; the test
// binary links these in place of base/memory.cc), fail as the living
// FailLargeAllocations or FailAllocationsFrom says.
#pragma once

#include <cstddef>

namespace veldrix::testing {

class FailLargeAllocations {
 public:
  /// Every allocation of `bytes` bytes or more fails from now on.
  explicit FailLargeAllocations(std::size_t bytes);
  /// Allocations succeed again.
  ~FailLargeAllocations();
  FailLargeAllocations(const FailLargeAllocations&) = delete;
  FailLargeAllocations& operator=(const FailLargeAllocations&) = delete;

  /// The allocations refused so far.
  static int refused();
};

class FailAllocationsFrom {
 public:
  /// The allocation `n` from now (0: the next one) and every one after it
  /// fail, of operator new and of Allocate alike.
  explicit FailAllocationsFrom(std::size_t n);
  /// Allocations succeed again.
  ~FailAllocationsFrom();
  FailAllocationsFrom(const FailAllocationsFrom&) = delete;
  FailAllocationsFrom& operator=(const FailAllocationsFrom&) = delete;

  /// The allocations made (or refused) since it began.
  static std::size_t made();
  /// Those of them refused by Allocate, the program's own allocation.
  static std::size_t refused_own();
};

}  // namespace veldrix::testing
