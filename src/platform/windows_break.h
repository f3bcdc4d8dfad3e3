// The break on Windows: Ctrl-C and Ctrl-Break, told by the console control
// handler on a thread of its own.
#pragma once

#include <atomic>

#include "platform/env.h"
#include "platform/windows_api.h"

namespace veldrix::windows {

/// Set by the console control handler; read at the next console write.
extern BreakFlag g_break_pending;
/// The thread that runs the program: the handler cancels the call it waits
/// in. Set once by InstallBreakHandler.
extern std::atomic<HANDLE> g_main_thread;

/// Installs the console control handler, for the thread that calls it.
void InstallBreakHandler();

}  // namespace veldrix::windows
