// Standard output and standard error of a platform kept in place, in
// buffers of their own: what a run writes asks the heap for nothing, so a
// test may make the heap fail around it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "platform/env.h"
#include "support/env_wrapper.h"

namespace veldrix::testing {

/// Bytes kept in place, up to 64 KiB; what goes past is dropped.
class Kept {
 public:
  void Add(std::string_view text) {
    const std::size_t n = std::min(text.size(), sizeof bytes_ - used_);
    text.copy(bytes_ + used_, n);
    used_ += n;
  }
  std::string_view view() const { return std::string_view(bytes_, used_); }
  void Clear() { used_ = 0; }

 private:
  char bytes_[1 << 16] = {};
  std::size_t used_ = 0;
};

class KeptConsole final : public ConsoleDevice {
 public:
  Status Write(std::string_view data) override {
    kept.Add(data);
    return Status::Ok();
  }
  bool IsTerminal() const override { return false; }
  void DiscardPendingInput() override {}
  Kept kept;
};

/// `target`, its standard output and error kept.
class KeptOutputEnv final : public EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  ConsoleDevice& StandardOutput() override { return console; }
  void WriteStandardError(std::string_view text) override { standard_error.Add(text); }
  KeptConsole console;
  Kept standard_error;
};

}  // namespace veldrix::testing
