// The stack a run uses, reserved at its start on POSIX.
#pragma once

namespace veldrix::posix {

/// Takes the stack the run will use now, before anything is opened or
/// written; when it cannot be had, the program ends at once with the
/// run-time stop for memory.
void ReserveStack();

}  // namespace veldrix::posix
