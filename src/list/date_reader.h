// Reading the date texts of entries, each traced on the console with its
// day number, today's and the clock's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/status.h"
#include "base/widths.h"
#include "console/console.h"
#include "dates/day_number.h"
#include "text/bounded_text.h"
#include "text/text_helpers.h"

namespace veldrix {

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
  /// How many of the dates DateNumber read had all three fields numbers.
  uint64_t DatesRead() const { return dates_read_; }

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
  uint64_t dates_read_ = 0;
};

}  // namespace veldrix
