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

void DayClock::Convert(int64_t now) {
  int64_t next_day = 0;
  const CivilDate date = clock_.LocalDate(now, &next_day);
  converted_at_ = now;
  // A calendar that cannot tell the next midnight (or tells one that has
  // passed) gets asked again at the next second.
  next_day_ = next_day > now ? next_day : now + 1;
  day_number_ = DayNumber(date.day, date.month, date.year % 100);
}

int32_t DateTextNumber(std::string_view date, int16_t date_type) {
  bool failed = false;
  const auto field = [&](int16_t position) {
    return static_cast<int16_t>(ParseNumber(CopyPart(date, position, 2), &failed));
  };
  const int16_t first = field(1);
  const int16_t second = field(4);
  const int16_t third = field(7);
  const bool american = date_type == 1;
  return DayNumber(american ? second : first, american ? first : second, third);
}

Status DateReader::DateNumber(std::string_view date, int32_t* day_number) {
  const int32_t n = DateTextNumber(date, date_type_);
  *day_number = n;

  // "=>" n "(" Today-n ")," Today "," TodayNumber: four numbers and six
  // characters around them.
  char text[4 * kMaxNumberLength + 6];
  char* p = text;
  *p++ = '=';
  *p++ = '>';
  p = WriteDecimal(n, p);
  *p++ = '(';
  p = WriteDecimal(static_cast<int32_t>(static_cast<uint32_t>(today_) - static_cast<uint32_t>(n)),
                   p);
  *p++ = ')';
  *p++ = ',';
  p = WriteDecimal(today_, p);
  *p++ = ',';
  p = WriteDecimal(day_clock_.TodayNumber(), p);
  return console_.WriteTraceLine(date, std::string_view(text, static_cast<std::size_t>(p - text)));
}

}  // namespace veldrix
