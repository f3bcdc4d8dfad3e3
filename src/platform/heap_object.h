// The allocation of the platform's objects; private to the platform files.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace veldrix {

/// The objects of open files and directories come from the heap, once per
/// open: memory the program cannot get is a run-time stop, never an
/// exception. They are taken from malloc, which tells a failure by a null
/// pointer. The C++ library's nothrow new is no help there: it calls the
/// throwing new and catches, and when even the exception finds no memory
/// (no emergency pool either, in a process that started short of memory)
/// that ends in std::terminate. Only `new (std::nothrow)` exists for them.
class HeapObject {
 public:
  static void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size);
  }
  static void operator delete(void* memory) noexcept { std::free(memory); }
};

}  // namespace veldrix
