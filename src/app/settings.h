// The letter options of the command line: where the fields of a
// description line start, how many days to count back, the date order.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/run_settings.h"
#include "base/status.h"
#include "console/console.h"

namespace veldrix {

/// Reads the options from the fourth parameter on (`parameters[0]` is the
/// first parameter, Path), reports missing and unreadable ones on the
/// console with their defaults, and derives SizeWidth. `settings` holds
/// the start values (all 0) on entry.
Status ParseOptions(std::span<const std::string_view> parameters, Console& console,
                    Settings* settings);

}  // namespace veldrix
