// The start of the runner's programs (veldrix-nightly and its generator).
#pragma once

#include "app/driver.h"
#include "base/memory.h"
#include "base/status.h"
#include "platform/env.h"
#include "platform/nightly_system.h"

namespace veldrix::nightly {

/// Starts the platform for the runner and returns `run()`'s exit code.
/// What the program's containers throw when memory runs out (also while
/// `run` makes its arguments) is caught here, once for the run, as the
/// stop for memory (base/memory.h); Report writes that stop, and a start
/// that failed.
template <typename Run>
int RunProgram(Run&& run) {
  const Status started = StartNightly();
  Env& env = Env::Default();
  if (!started.ok()) return Stop(started, env);
  int code = 0;
  const Status ran = CatchOutOfMemory([&] {
    code = run(DefaultNightlySystem(), env);
    return Status::Ok();
  });
  return ran.ok() ? code : Stop(ran, env);
}

}  // namespace veldrix::nightly
