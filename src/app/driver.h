// The program: the usage run or the list run, as a function of the
// parameters and the platform.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "console/report.h"
#include "platform/env.h"
#include "scan/description_reader.h"

namespace veldrix {

/// Runs the program with `parameters` (without the program's own name) and
/// returns the exit code: 0, the error number of a run-time stop, or 255
/// after Ctrl-Break.
int Run(std::span<const std::string_view> parameters, Env& env);

/// Run with the program's arguments as `main` gets them (without its own
/// name); their list is the one thing the run asks the heap for before it
/// starts, and not getting it is the run-time stop 203.
int Run(std::span<const char* const> arguments, Env& env);

/// What a list run into an open file came to.
struct ListOutcome {
  /// As Run's: 0, the error number of a run-time stop, or 255 after a
  /// break (the lines of a stop are on standard error already).
  int exit_code = 0;
  /// The entries of the list (its entry lines).
  int64_t entries = 0;
  /// The warnings written to standard error, by kind.
  WarningCounts warnings;
};

/// The list run of `parameters` (Path, Mask, Name and the options, at
/// least eight) into `list_file`, which the caller made, opened and closes
/// again if need be; the trace shows it as `shown_name` and goes to the
/// standard output of `env`, the warnings and the lines of a stop to its
/// standard error, as with Run. `watcher` (when given) is told of each
/// faulty line.
ListOutcome RunList(std::span<const std::string_view> parameters, WritableFile& list_file,
                    std::string_view shown_name, Env& env, FaultyLineWatcher* watcher);

/// The exit code of a program stopped by `status` (a failure) before its
/// run began, the platform not started or no memory for its parameters;
/// the lines of the stop go to standard error, as those of a run do.
int Stop(const Status& status, Env& env);

}  // namespace veldrix
