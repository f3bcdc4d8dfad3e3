// Checks shared by the tests of everything that writes to the console.
#pragma once

#include <functional>
#include <string_view>

#include "console/console.h"

namespace veldrix::testing {

/// Runs `write` once for every length of `expected` (what `write` puts out
/// when nothing fails), on a console whose device fails once it holds that
/// many bytes: each run must return the device's failure, leave exactly the
/// bytes before it and write nothing after it.
void ExpectStopsAtEveryFailedWrite(std::string_view expected,
                                   const std::function<Status(Console&)>& write);

}  // namespace veldrix::testing
