// A path as the operating system's C interface wants it: with a closing
// zero byte, in a buffer of its own, at any length.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "base/memory.h"

namespace veldrix {

class CPath {
 public:
  /// A path holding a zero byte is not ok() (no file has such a name):
  /// callers report it as a path not found. A path too long for the
  /// buffer in place is copied to the heap; when that memory cannot be had
  /// the path is not ok() either and out_of_memory() tells.
  explicit CPath(std::string_view path) {
    inline_[0] = '\0';
    if (path.find('\0') != std::string_view::npos) return;
    char* buffer = inline_;
    if (path.size() >= kInlineSize) {
      void* memory = nullptr;
      if (!Allocate(path.size() + 1, Op::kNone, &memory).ok()) {
        out_of_memory_ = true;
        return;
      }
      heap_ = static_cast<char*>(memory);
      buffer = heap_;
    }
    std::memcpy(buffer, path.data(), path.size());
    buffer[path.size()] = '\0';
    ok_ = true;
  }
  ~CPath() { Deallocate(heap_); }
  CPath(const CPath&) = delete;
  CPath& operator=(const CPath&) = delete;

  bool ok() const { return ok_; }
  bool out_of_memory() const { return out_of_memory_; }
  /// The path; empty when not ok().
  const char* c_str() const { return heap_ != nullptr ? heap_ : inline_; }

 private:
  /// Room in place for the paths most runs use.
  static constexpr std::size_t kInlineSize = 512;

  char inline_[kInlineSize];
  char* heap_ = nullptr;
  bool ok_ = false;
  bool out_of_memory_ = false;
};

}  // namespace veldrix
