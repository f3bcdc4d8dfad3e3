// The settings of a list run: where the fields of a description line start,
// how many days to count back, the date order. This header depends on
// nothing, so that every layer can include it; ParseOptions (app/options.h)
// fills the struct.
#pragma once

#include <cstdint>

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

}  // namespace veldrix
