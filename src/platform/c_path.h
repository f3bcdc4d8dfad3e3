// A path as the operating system's C interface wants it: with a closing
// zero byte, in a buffer of its own.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace veldrix {

class CPath {
 public:
  /// Room for any path the program builds (at most 255 bytes) and more.
  static constexpr std::size_t kSize = 1024;

  /// A path that does not fit, or holds a zero byte, is not ok(): callers
  /// report it as a path not found.
  explicit CPath(std::string_view path) {
    ok_ = path.size() < kSize && path.find('\0') == std::string_view::npos;
    const std::size_t n = ok_ ? path.size() : 0;
    std::memcpy(buffer_, path.data(), n);
    buffer_[n] = '\0';
  }
  bool ok() const { return ok_; }
  const char* c_str() const { return buffer_; }

 private:
  char buffer_[kSize];
  bool ok_;
};

}  // namespace veldrix
