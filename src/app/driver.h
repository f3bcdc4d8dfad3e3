// The program: the usage run or the list run, as a function of the
// parameters and the platform.
#pragma once

#include <span>
#include <string_view>

#include "platform/env.h"

namespace veldrix {

/// Runs the program with `parameters` (without the program's own name) and
/// returns the exit code: 0, the error number of a run-time stop, or 255
/// after Ctrl-Break.
int Run(std::span<const std::string_view> parameters, Env& env);

/// Run with the program's arguments as `main` gets them (without its own
/// name); their list is the one thing the run asks the heap for before it
/// starts, and not getting it is the run-time stop 203.
int Run(std::span<const char* const> arguments, Env& env);

/// The exit code of a program stopped by `status` (a failure) before its
/// run began, the platform not started or no memory for its parameters;
/// the lines of the stop go to standard error, as those of a run do.
int Stop(const Status& status, Env& env);

}  // namespace veldrix
