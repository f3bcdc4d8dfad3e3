// Memory: where the program's memory comes from, and what running out of
// it becomes.
//
// The one rule, for every layer:
//  - The program's own objects (the platform's open files and listings,
//    the list file, the path a failure keeps, a long path made ready for
//    the system, the list of parameters) come from Allocate, which never
//    throws: memory it cannot get is Status::OutOfMemory(), handed up as
//    any other failure, and ends the run with the stop 203.
//  - The standard library's containers (the walk's frames and path, its
//    record of the directories walked, the names a listing keeps, on
//    Windows the UTF-16 form of a path) throw std::bad_alloc, or
//    std::length_error for a string past its largest size, when they
//    cannot grow. Nothing catches that on the way up but the run's one
//    boundary, CatchOutOfMemory in Run (app/driver.cc): the objects of the
//    run are destroyed on the way, the list written so far is flushed, and
//    the run ends with the same stop 203.
//  - Allocate takes its memory from malloc, never from operator new: the
//    C++ library's nothrow new calls the throwing one and catches, which
//    is the throw of a container again. A thrown bad_alloc gets its own
//    memory from the C++ library's emergency pool when the heap has none.
#pragma once

#include <cstddef>
#include <new>
#include <stdexcept>
#include <utility>

#include "base/status.h"

namespace veldrix {

/// `size` bytes (at least one) into `*memory`, aligned for any object, or
/// Status::OutOfMemory(op) with `*memory` null. Never throws.
Status Allocate(std::size_t size, Op op, void** memory);
/// Gives back memory from Allocate; null is nothing.
void Deallocate(void* memory);

/// The base of an object made by Make: `delete` gives its memory back to
/// Deallocate, so a std::unique_ptr with the default deleter may own it.
class AllocatedObject {
 public:
  static void operator delete(void* memory) noexcept { Deallocate(memory); }
};

/// A `T` (an AllocatedObject) made from `args` in memory from Allocate,
/// into `*out`; Status::OutOfMemory(op) and `*out` null when there is none.
/// `T`'s constructor must not throw.
template <typename T, typename... Args>
Status Make(Op op, T** out, Args&&... args) {
  static_assert(noexcept(T(std::forward<Args>(args)...)));
  *out = nullptr;
  void* memory = nullptr;
  VX_RETURN_IF_ERROR(Allocate(sizeof(T), op, &memory));
  *out = ::new (memory) T(std::forward<Args>(args)...);
  return Status::Ok();
}

/// The run's one boundary for what the standard library throws when memory
/// runs out: the Status of `run()`, or Status::OutOfMemory() when it threw
/// std::bad_alloc or std::length_error.
template <typename Run>
Status CatchOutOfMemory(Run&& run) {
  try {
    return std::forward<Run>(run)();
  } catch (const std::bad_alloc&) {
    return Status::OutOfMemory();
  } catch (const std::length_error&) {
    return Status::OutOfMemory();
  }
}

}  // namespace veldrix
