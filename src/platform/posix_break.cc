/*
 * Turns SIGINT into a flag: the handler does nothing but store it, and the retry and write loops
 * test it to stop waiting.
 */
#include "platform/posix_break.h"

#include <signal.h>

#include <cstring>

namespace veldrix::posix {

BreakFlag g_break_pending{false};

namespace {

extern "C" void OnInterrupt(int) { g_break_pending.store(true, std::memory_order_relaxed); }

}  // namespace

void HoldOffTerminalStops() {
  sigset_t stops;
  sigemptyset(&stops);
  // SIG_BLOCK adds to the calling thread's mask, so calling this again before each write changes
  // nothing further.
  sigaddset(&stops, SIGTTOU);
  ::pthread_sigmask(SIG_BLOCK, &stops, nullptr);
}

void InstallBreakHandler() {
  struct sigaction inherited;
  if (::sigaction(SIGINT, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) return;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: see Retries
  ::sigaction(SIGINT, &action, nullptr);
}

}  // namespace veldrix::posix
