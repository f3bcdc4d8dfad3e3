#include "dates/day_number.h"

#include "text/bounded_text.h"
#include "text/text_helpers.h"

namespace veldrix {

int32_t DayNumber(int32_t day, int32_t month, int32_t yy) {
  if (month > 2 && yy % 4 == 0) day += 1;
  // yy * 365.25 rounded to the nearest integer, halves away from zero.
  const int32_t magnitude = yy < 0 ? -yy : yy;
  int32_t r = (1461 * magnitude + 2) / 4;
  if (yy < 0) r = -r;
  const int32_t month_start = month >= 1 && month <= 13 ? MonthStart[month - 1] : 0;
  return r + month_start + day;
}

int32_t TodayNumber(Clock& clock) {
  const CivilDate date = clock.Today();
  return DayNumber(date.day, date.month, date.year % 100);
}

Status DateNumber(std::string_view date, const DateContext& context, int32_t* day_number) {
  bool failed = false;
  const auto field = [&](int16_t position) {
    return static_cast<int16_t>(ParseNumber(CopyPart(date, position, 2), &failed));
  };
  const int16_t first = field(1);
  const int16_t second = field(4);
  const int16_t third = field(7);
  const bool american = context.DateType == 1;
  const int32_t n = DayNumber(american ? second : first, american ? first : second, third);
  *day_number = n;

  Console& console = *context.console;
  VX_RETURN_IF_ERROR(console.WriteOutside(date));
  VX_RETURN_IF_ERROR(console.Write("=>"));
  VX_RETURN_IF_ERROR(console.WriteNumber(n));
  VX_RETURN_IF_ERROR(console.Write("("));
  VX_RETURN_IF_ERROR(console.WriteNumber(
      static_cast<int32_t>(static_cast<uint32_t>(context.Today) - static_cast<uint32_t>(n))));
  VX_RETURN_IF_ERROR(console.Write("),"));
  VX_RETURN_IF_ERROR(console.WriteNumber(context.Today));
  VX_RETURN_IF_ERROR(console.Write(","));
  VX_RETURN_IF_ERROR(console.WriteNumber(TodayNumber(*context.clock)));
  return console.WriteLineEnd();
}

}  // namespace veldrix
