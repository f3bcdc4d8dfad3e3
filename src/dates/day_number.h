// Day numbers: signed 32-bit counts that grow by one a day within a
// century. Only differences of day numbers mean anything.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/console.h"
#include "platform/env.h"
#include "platform/status.h"

namespace veldrix {

/// Days of a common year before the first of month m (index m - 1); the
/// 13th entry is the length of a common year.
inline constexpr int16_t MonthStart[13] = {0,   31,  59,  90,  120, 151, 181,
                                           212, 243, 273, 304, 334, 365};

/// The day number of day, month and two-digit year `yy`. A month outside 1
/// to 13 adds nothing for the months before it.
int32_t DayNumber(int32_t day, int32_t month, int32_t yy);

/// The day number of the clock's date, read afresh.
int32_t TodayNumber(Clock& clock);

/// What DateNumber needs besides the date text.
struct DateContext {
  int16_t DateType = 0;
  int32_t Today = 0;
  Clock* clock = nullptr;
  Console* console = nullptr;
};

/// The day number of an entry's date text (dd?mm?yy, or mm?dd?yy with
/// DateType 1), with its trace line on the console:
/// date "=>" n "(" Today-n ")," Today "," TodayNumber.
Status DateNumber(std::string_view date, const DateContext& context, int32_t* day_number);

}  // namespace veldrix
