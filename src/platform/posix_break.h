// Ctrl-Break on POSIX: the SIGINT handler's flag, the calls made again
// when a signal interrupts them, and the terminal's stops held off once a
// break is pending.
#pragma once

#include <errno.h>

#include "platform/env.h"

namespace veldrix::posix {

// Set by the SIGINT handler, read at the next console write. A signal
// handler can only reach a variable of static storage; a lock-free atomic
// may be set from it.
extern BreakFlag g_break_pending;

// The handler is installed without SA_RESTART, so that Ctrl-C ends a call
// that waits (the open of a FIFO without a reader, a write to a stalled
// pipe): such a call fails with EINTR. A call interrupted by anything but
// a pending break is made again, but never for ever: a file system that
// fails every call so (a misbehaving network or FUSE one) would hold the
// run at full speed with no end. One Retries counts the failures in a row
// of one call; after kMaxRetries of them the call's failure stands, a
// run-time stop (162).
class Retries {
 public:
  static constexpr int kMaxRetries = 1000;

  /// True when the call that failed with `error` is to be made again:
  /// EINTR (or, where the caller waits for it, EAGAIN) with no break
  /// pending, fewer than kMaxRetries times in a row.
  bool Again(int error, bool again_too = false) {
    const bool transient =
        error == EINTR || (again_too && (error == EAGAIN || error == EWOULDBLOCK));
    if (!transient || g_break_pending != 0) return false;
    return ++count_ < kMaxRetries;
  }

 private:
  int count_ = 0;
};

// Once a break is pending the run only ends. A terminal stops a process
// of a background job that writes to it (under `stty tostop`) or discards
// its input, with SIGTTOU; blocked, the signal is not sent and the call is
// made. So a background run that gets Ctrl-C writes its "^C" and ends,
// and is never left stopped.
void HoldOffTerminalStops();

/// Installs the SIGINT handler, unless SIGINT was ignored when the program
/// started (a background job of a script, `trap '' INT`): such a run was
/// told to take no break and keeps it ignored.
void InstallBreakHandler();

}  // namespace veldrix::posix
