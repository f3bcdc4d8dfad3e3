#include "platform/posix_stack.h"

#include <setjmp.h>
#include <signal.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include "base/status.h"

namespace veldrix::posix {
namespace {

// The stack a run uses at most: the console's and the reader's buffers
// and the frames around them (about 195 KiB), with room to spare. A stack limit (`ulimit -s`) below
// it stops the run at its start with the run-time stop for memory, never a crash part way.
constexpr std::size_t kRunStack = std::size_t{224} << 10;
constexpr std::size_t kPageSize = 4096;

// Where a fault during ReserveStack returns to. Like the break flag, state
// a signal handler must reach.
sigjmp_buf g_stack_probe;

extern "C" void OnStackProbeFault(int) { ::siglongjmp(g_stack_probe, 1); }

// Touches kRunStack bytes of stack below the caller, page by page
// downwards.
[[gnu::noinline]] void TouchStack() {
  char area[kRunStack];
  volatile char* const page = area;  // every store is made
  for (std::size_t top = kRunStack; top > 0; top -= kPageSize) page[top - 1] = 0;
}

}  // namespace

// The stack grows on demand, and under a limit of the address space
// (`ulimit -v`) or of the stack a growth that finds none left is a
// SIGSEGV. So the stack the run will use is taken now, before anything is
// opened or written, once: a stack never shrinks again. When it cannot be
// had, the run does not begin: the stop for memory.
Status ReserveStack() {
  // The fault is handled on a stack of its own, since the one that faulted
  // has no room left.
  static char fault_stack[std::size_t{64} << 10];
  stack_t alternate{};
  alternate.ss_sp = fault_stack;
  alternate.ss_size = sizeof fault_stack;
  stack_t saved_stack{};
  if (::sigaltstack(&alternate, &saved_stack) != 0) return Status::Ok();
  struct sigaction probe;
  std::memset(&probe, 0, sizeof probe);
  probe.sa_handler = OnStackProbeFault;
  sigemptyset(&probe.sa_mask);
  probe.sa_flags = SA_ONSTACK;
  struct sigaction saved_action;
  volatile bool reserved = false;
  if (::sigaction(SIGSEGV, &probe, &saved_action) == 0) {
    // A SIGSEGV blocked by whoever started the program would end it.
    sigset_t fault;
    sigemptyset(&fault);
    sigaddset(&fault, SIGSEGV);
    sigset_t saved_mask;
    ::pthread_sigmask(SIG_UNBLOCK, &fault, &saved_mask);
    if (sigsetjmp(g_stack_probe, 1) == 0) {
      TouchStack();
      reserved = true;
    }
    ::pthread_sigmask(SIG_SETMASK, &saved_mask, nullptr);
    ::sigaction(SIGSEGV, &saved_action, nullptr);
  } else {
    reserved = true;  // no probe: the run takes its chance
  }
  if ((saved_stack.ss_flags & SS_DISABLE) != 0) {
    alternate.ss_flags = SS_DISABLE;
    ::sigaltstack(&alternate, nullptr);
  } else {
    ::sigaltstack(&saved_stack, nullptr);
  }
  return reserved ? Status::Ok() : Status::OutOfMemory();
}

}  // namespace veldrix::posix
