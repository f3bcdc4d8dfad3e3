// A block buffer in front of a writer: appends are gathered and go out in
// large writes, in order; data larger than the buffer goes out directly.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "base/status.h"

namespace veldrix {

class WriteBuffer {
 public:
  static constexpr std::size_t kSize = 1 << 16;

  /// Adds `data`, first writing out what the buffer holds when it does not
  /// fit. `write_out(std::string_view)` writes all it is given or fails.
  template <typename WriteOut>
  Status Append(std::string_view data, WriteOut&& write_out) {
    if (data.size() > kSize - used_) {
      VX_RETURN_IF_ERROR(Flush(write_out));
      if (data.size() > kSize) return write_out(data);
    }
    std::memcpy(bytes_ + used_, data.data(), data.size());
    used_ += data.size();
    return Status::Ok();
  }

  /// Writes out what the buffer holds; it is empty afterwards, also after a
  /// failed write, so nothing is written twice.
  template <typename WriteOut>
  Status Flush(WriteOut&& write_out) {
    if (used_ == 0) return Status::Ok();
    const std::size_t n = used_;
    used_ = 0;
    return write_out(std::string_view(bytes_, n));
  }

 private:
  std::size_t used_ = 0;
  char bytes_[kSize];
};

}  // namespace veldrix
