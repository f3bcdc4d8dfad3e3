// Day numbers: signed 32-bit counts that grow by one a day within a
// century. Only differences of day numbers mean anything.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/status.h"
#include "base/widths.h"
#include "platform/env.h"
#include "text/bounded_text.h"
#include "text/text_helpers.h"

namespace veldrix {

/// Days of a common year before the first of month m (index m - 1); the
/// 13th entry is the length of a common year.
inline constexpr int16_t kMonthStart[13] = {0,   31,  59,  90,  120, 151, 181,
                                            212, 243, 273, 304, 334, 365};

/// The day number of day, month and two-digit year `yy`. A month outside 1
/// to 13 adds nothing for the months before it.
int32_t DayNumber(int32_t day, int32_t month, int32_t yy);

/// The day number of the local date, asked of the clock on every call.
///
/// Reading the time is cheap; turning it into a local date is not, so the
/// date is converted only when the time lies outside the stretch of the
/// day last converted: from the moment of that conversion up to the first
/// second of the next local day, as the clock's calendar gives it (summer
/// time and zone changes included). The first call after midnight, or
/// after the clock was set back, converts afresh.
class DayClock {
 public:
  explicit DayClock(Clock& clock) : clock_(clock) {}
  DayClock(const DayClock&) = delete;
  DayClock& operator=(const DayClock&) = delete;

  int32_t TodayNumber() {
    const int64_t now = clock_.Now();
    if (now < converted_at_ || now >= next_day_) Convert(now);
    return day_number_;
  }

 private:
  void Convert(int64_t now);

  Clock& clock_;
  // The day number holds for [converted_at_, next_day_); empty at first.
  int64_t converted_at_ = 0;
  int64_t next_day_ = 0;
  int32_t day_number_ = 0;
};

/// The day number of a date text (dd?mm?yy, or mm?dd?yy with `date_type`
/// 1), without a trace line. `*fields_read` tells whether all three fields
/// read as numbers; when one does not, the number means nothing.
int32_t DateTextNumber(std::string_view date, int16_t date_type, bool* fields_read);

inline int32_t DateTextNumber(std::string_view date, int16_t date_type) {
  bool fields_read = false;
  return DateTextNumber(date, date_type, &fields_read);
}

}  // namespace veldrix
