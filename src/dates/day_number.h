// Day numbers: signed 32-bit counts that grow by one a day within a
// century. Only differences of day numbers mean anything.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "platform/env.h"
#include "text/bounded_text.h"
#include "text/status.h"
#include "text/text_helpers.h"
#include "text/widths.h"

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
/// 1), without a trace line.
int32_t DateTextNumber(std::string_view date, int16_t date_type);

/// An entry's Date field: the date text, at most eight characters.
using DateField = BoundedText<kDateWidth>;

/// Reads the date texts of entries and traces each on the console. Holds
/// the run's DateType and Today, the day clock for the fresh TodayNumber
/// of every trace line, and the console.
class DateReader {
 public:
  DateReader(int16_t date_type, int32_t today, DayClock& day_clock, Console& console)
      : date_type_(date_type), today_(today), day_clock_(day_clock), console_(console) {}

  /// The day number of `date`, an entry's Date field, with its trace line
  /// written as one console output: date "=>" n "(" Today-n ")," Today ","
  /// TodayNumber.
  Status DateNumber(const DateField& date, int32_t* day_number);

  int32_t Today() const { return today_; }

 private:
  /// The most characters of a trace line's middle, "=>" n "(" Today-n ")".
  static constexpr std::size_t kMiddleLength = 2 * kMaxNumberLength + 4;

  /// Writes the middle of the trace line for `day_number` at `out`;
  /// returns its end.
  char* PutMiddle(int32_t day_number, char* out) const;
  /// The end of a trace line: "," Today "," TodayNumber and the line end,
  /// written again only when TodayNumber changes.
  std::string_view TraceEnd(int32_t today_now);

  int16_t date_type_;
  int32_t today_;
  DayClock& day_clock_;
  Console& console_;
  char trace_end_[2 * kMaxNumberLength + 3] = {};
  std::size_t trace_end_length_ = 0;
  int32_t trace_end_today_now_ = 0;
};

}  // namespace veldrix
