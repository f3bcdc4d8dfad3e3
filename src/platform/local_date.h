// The local calendar date of a moment, with the moment the next local day
// begins: shared by the POSIX and Windows clocks, which differ only in the
// names of their localtime and mktime functions.
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/env.h"

namespace veldrix {

/// The date of `time` from `to_local(time, &tm)` (true on success), and in
/// `*next_day` the first second of the next local day from `make_time`
/// (mktime), taken with the summer time of that moment, so that days of 23
/// or 25 hours come out right. When the calendar cannot tell, the date is
/// 1 Jan 1980 and the next day is asked for again a second later.
template <typename Time, typename ToLocal, typename MakeTime>
CivilDate LocalDateOf(int64_t time, int64_t* next_day, ToLocal to_local, MakeTime make_time) {
  const auto t = static_cast<Time>(time);
  std::tm local{};
  if (!to_local(t, &local)) {
    *next_day = time + 1;
    return CivilDate{1980, 1, 1};
  }
  std::tm midnight = local;
  midnight.tm_mday += 1;
  midnight.tm_hour = 0;
  midnight.tm_min = 0;
  midnight.tm_sec = 0;
  midnight.tm_isdst = -1;
  const Time next = make_time(&midnight);
  *next_day = next == static_cast<Time>(-1) ? time + 1 : static_cast<int64_t>(next);
  return CivilDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace veldrix
