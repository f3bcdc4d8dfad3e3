// veldrix-nightly: an unattended list run that publishes its list whole,
// or keeps yesterday's. The command line, the configuration, the user to
// run as, the lock, the rule for root, the run itself in process and the
// exchange of the new list for the old one.
#pragma once

#include <span>
#include <string_view>

#include "platform/env.h"
#include "platform/nightly_system.h"

namespace veldrix::nightly {

/// Exit codes of the runner besides the list run's own.
namespace exit_code {
inline constexpr int kFailed = 1;
inline constexpr int kUsage = 64;
inline constexpr int kNotFound = 66;
inline constexpr int kBusy = 75;
inline constexpr int kRootRefused = 77;
inline constexpr int kConfig = 78;
inline constexpr int kNotAList = 80;
}  // namespace exit_code

/// Runs veldrix-nightly with `arguments` (without the program's name) on
/// `system` and `env`; returns the exit code.
int RunNightly(std::span<const std::string_view> arguments, NightlySystem& system, Env& env);

}  // namespace veldrix::nightly
