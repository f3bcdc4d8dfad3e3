#include "platform/windows_break.h"

namespace veldrix::windows {

// Set by the console control handler, which Windows runs on a thread of
// its own; read at the next console write.
BreakFlag g_break_pending{false};

// The thread that runs the program, set once by InstallBreakHandler: the handler
// cancels the call it waits in. Part of the signal flag's state, as the
// handler can reach nothing else.
std::atomic<HANDLE> g_main_thread{nullptr};

namespace {

// Ctrl-C also ends a call that waits (a write to a stalled pipe): the
// call fails with ERROR_OPERATION_ABORTED, and with the flag set first the
// run ends as the break, whatever number the failure maps to.
BOOL WINAPI OnConsoleControl(DWORD type) {
  if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) {
    g_break_pending.store(true);
    if (const HANDLE thread = g_main_thread.load(); thread != nullptr) {
      ::CancelSynchronousIo(thread);
    }
    return TRUE;
  }
  return FALSE;
}

}  // namespace

void InstallBreakHandler() {
  HANDLE thread = nullptr;
  if (g_main_thread.load() == nullptr &&
      ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &thread,
                        0, FALSE, DUPLICATE_SAME_ACCESS)) {
    g_main_thread.store(thread);
  }
  ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

}  // namespace veldrix::windows
