// The letter options of the command line: where the fields of a
// description line start, how many days to count back, the date order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/settings.h"
#include "base/status.h"
#include "console/console.h"
#include "console/report.h"

namespace veldrix {

/// Reads the options from the fourth parameter on (`parameters[0]` is the
/// first parameter, Path), reports missing and unreadable ones on the
/// console with their defaults, and derives SizeWidth. `settings` holds
/// the start values (all 0) on entry.
///
/// Standard error (`report`) tells of the slips the console passes over,
/// before the console's first line: as each parameter is read, one that is
/// no option and a value of which only the low 16 bits count; then a
/// missing A (only today's entries are listed) or a negative one (none
/// is), then a date order other than 0 and 1.
Status ParseOptions(std::span<const std::string_view> parameters, Console& console, Report& report,
                    Settings* settings);

/// The most lines ParseOptions writes for wrong options: the heading and
/// one a letter.
inline constexpr std::size_t kMaxOptionLines = 7;

/// The lines ParseOptions writes on the console for `parameters` (the
/// heading first, without line ends) into `lines`; returns their number, 0
/// when every option is right.
std::size_t WrongOptionLines(std::span<const std::string_view> parameters,
                             std::string_view (&lines)[kMaxOptionLines]);

}  // namespace veldrix
