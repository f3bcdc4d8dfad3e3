// The program's one allocation (base/memory.h). Alone in its file: the
// test program links allocation functions of its own in its place
// (tests/support/failing_new.cc), which fail on demand.
#include "base/memory.h"

#include <cstdlib>

namespace veldrix {

Status Allocate(std::size_t size, Op op, void** memory) {
  *memory = std::malloc(size == 0 ? 1 : size);
  return *memory == nullptr ? Status::OutOfMemory(op) : Status::Ok();
}

void Deallocate(void* memory) { std::free(memory); }

}  // namespace veldrix
