// The stack a run uses, reserved at its start on POSIX.
#pragma once

#include "base/status.h"

namespace veldrix::posix {

/// Takes the stack the run will use now, before anything is opened or
/// written; Status::OutOfMemory() when it cannot be had.
Status ReserveStack();

}  // namespace veldrix::posix
