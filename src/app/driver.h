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

}  // namespace veldrix
