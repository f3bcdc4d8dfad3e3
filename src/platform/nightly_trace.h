// The nightly runner's trace into a file of both systems: standard output
// of a run, written to a file held open, whose failures do not stop it.
#pragma once

#include <string_view>

#include "base/status.h"
#include "platform/env.h"

namespace veldrix {

/// `System` gives the handle and its calls, as for BufferedWritableFile:
///   using Handle;                     the open file
///   static const Handle kClosed;      a handle that is none
///   static Status WriteAll(Handle, std::string_view);
///   static const int kWriteFailed;    the code of a write that wrote
///                                     nothing and told no code
///   static bool BreakPending();       a stop or Ctrl-C has come
/// The first failed write is kept (its system code) and the writes after
/// it are dropped; a write cut short by a stop is the stop, not a failed
/// trace. The handle stays the caller's.
template <typename System>
class NightlyTrace final : public ConsoleDevice {
 public:
  using Handle = typename System::Handle;

  explicit NightlyTrace(Handle handle) : handle_(handle) {}
  Status Write(std::string_view data) override {
    if (handle_ == System::kClosed || failure_ != 0) return Status::Ok();
    const Status written = System::WriteAll(handle_, data);
    if (!written.ok() && !System::BreakPending()) {
      failure_ = written.system_code() != 0 ? written.system_code() : System::kWriteFailed;
    }
    return Status::Ok();
  }
  bool IsTerminal() const override { return false; }
  void DiscardPendingInput() override {}
  /// The system's code of the first failed write, 0 for none.
  int failure() const { return failure_; }

 private:
  Handle handle_;
  int failure_ = 0;
};

}  // namespace veldrix
