// The error numbers of the run-time stop for POSIX errno values.
#pragma once

#include "base/status.h"

namespace veldrix {

/// The error number for `error`, an errno value returned by an operation
/// of kind `op`. `directory_exists` tells a missing file (2) from a missing
/// directory (3) when `error` is ENOENT.
int PosixErrorNumber(int error, Op op, bool directory_exists);

}  // namespace veldrix
