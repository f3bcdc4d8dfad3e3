// Memory that runs out on demand, for the tests of what the program does
// when an allocation fails: the test binary's operator new fails every
// request of at least a given size while a FailLargeAllocations lives.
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

}  // namespace veldrix::testing
