// The letter options of the command line: where the fields of a
// description line start, how many days to count back, the date order.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/console.h"
#include "platform/status.h"

namespace veldrix {

/// Filled once by ParseOptions, read-only afterwards. Columns are 1-based.
struct Settings {
  int16_t NamePos = 0;
  int16_t SizePos = 0;
  int16_t DatePos = 0;
  int16_t DescPos = 0;
  int16_t DaysBack = 0;
  int16_t DateType = 0;  // 0 day/month/year, 1 month/day/year
  int16_t SizeWidth = 0;
  friend bool operator==(const Settings&, const Settings&) = default;
};

/// Reads the options from the fourth parameter on (`parameters[0]` is the
/// first parameter, Path), reports missing and unreadable ones on the
/// console with their defaults, and derives SizeWidth. `settings` holds
/// the start values (all 0) on entry.
Status ParseOptions(std::span<const std::string_view> parameters, Console& console,
                    Settings* settings);

}  // namespace veldrix
