#include "dates/day_number.h"

#include <cstring>

#include "text/bounded_text.h"
#include "text/text_helpers.h"

namespace veldrix {

int32_t DayNumber(int32_t day, int32_t month, int32_t yy) {
  if (month > 2 && yy % 4 == 0) day += 1;
  // yy * 365.25 rounded to the nearest integer, halves away from zero.
  const int32_t magnitude = yy < 0 ? -yy : yy;
  int32_t r = (1461 * magnitude + 2) / 4;
  if (yy < 0) r = -r;
  const int32_t month_start = month >= 1 && month <= 13 ? kMonthStart[month - 1] : 0;
  return r + month_start + day;
}

void DayClock::Convert(int64_t now) {
  int64_t next_day = 0;
  const CivilDate date = clock_.LocalDate(now, &next_day);
  converted_at_ = now;
  // A calendar that cannot tell the next midnight (or tells one that has
  // passed) gets asked again at the next second.
  next_day_ = next_day > now ? next_day : now + 1;
  day_number_ = DayNumber(date.day, date.month, date.year % 100);
}

int32_t DateTextNumber(std::string_view date, int16_t date_type, bool* fields_read) {
  int32_t first = 0;
  int32_t second = 0;
  int32_t third = 0;
  const auto digit = [&](std::size_t i) { return static_cast<unsigned>(date[i] - '0'); };
  if (date.size() == 8 && digit(0) <= 9 && digit(1) <= 9 && digit(3) <= 9 && digit(4) <= 9 &&
      digit(6) <= 9 && digit(7) <= 9) {
    // Three fields of two digits, as nearly every date is written.
    first = static_cast<int32_t>(digit(0) * 10 + digit(1));
    second = static_cast<int32_t>(digit(3) * 10 + digit(4));
    third = static_cast<int32_t>(digit(6) * 10 + digit(7));
    *fields_read = true;
  } else {
    bool any_failed = false;
    const auto field = [&](int16_t position) {
      bool failed = false;
      const auto value = static_cast<int16_t>(ParseNumber(CopyPart(date, position, 2), &failed));
      any_failed = any_failed || failed;
      return value;
    };
    first = field(1);
    second = field(4);
    third = field(7);
    *fields_read = !any_failed;
  }
  const bool american = date_type == 1;
  return DayNumber(american ? second : first, american ? first : second, third);
}

}  // namespace veldrix
