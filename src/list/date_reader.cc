#include "list/date_reader.h"

namespace veldrix {

std::string_view DateReader::TraceEnd(int32_t today_now) {
  if (trace_end_length_ == 0 || today_now != trace_end_today_now_) {
    char* p = trace_end_;
    *p++ = ',';
    p = WriteDecimal(today_, p);
    *p++ = ',';
    p = WriteDecimal(today_now, p);
    *p++ = '\n';
    trace_end_length_ = static_cast<std::size_t>(p - trace_end_);
    trace_end_today_now_ = today_now;
  }
  return std::string_view(trace_end_, trace_end_length_);
}

char* DateReader::PutMiddle(int32_t day_number, char* out) const {
  *out++ = '=';
  *out++ = '>';
  out = WriteDecimal(day_number, out);
  *out++ = '(';
  out = WriteDecimal(
      static_cast<int32_t>(static_cast<uint32_t>(today_) - static_cast<uint32_t>(day_number)), out);
  *out++ = ')';
  return out;
}

Status DateReader::DateNumber(const DateField& date, int32_t* day_number) {
  bool fields_read = false;
  *day_number = DateTextNumber(date.view(), date_type_, &fields_read);
  dates_read_ += fields_read ? 1 : 0;
  const std::size_t end_length = TraceEnd(day_clock_.TodayNumber()).size();
  // The date and the end are copies of fixed size; what lies past a
  // part's length is overwritten by the next, the line is what their
  // lengths make of it.
  char line[kDateWidth + kMiddleLength + sizeof trace_end_];
  std::memcpy(line, date.data(), kDateWidth);
  char* p = PutMiddle(*day_number, line + date.length());
  std::memcpy(p, trace_end_, sizeof trace_end_);
  p += end_length;
  return console_.WriteTraceLine(std::string_view(line, static_cast<std::size_t>(p - line)),
                                 static_cast<std::size_t>(date.length()));
}

}  // namespace veldrix
