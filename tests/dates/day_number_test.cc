#include "dates/day_number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "platform/env.h"
#include "support/fake_env.h"
#include "support/fault_env.h"

namespace veldrix {
namespace {

using testing::FakeClock;
using testing::ManualBreakFlag;
using testing::MemoryConsoleDevice;

TEST(DayNumberTest, Table) {
  struct Case {
    int32_t day, month, yy;
    int32_t expected;
  };
  const Case cases[] = {
      // yy * 365.25 rounded, halves away from zero.
      {0, 1, 93, 33968},  // 33968.25
      {0, 1, 94, 34334},  // 34333.5
      {0, 1, 95, 34699},  // 34698.75
      {0, 1, 96, 35064},
      {0, 1, 0, 0},
      {0, 1, -2, -731},   // -730.5
      {0, 1, -1, -365},   // -365.25
      {0, 1, -3, -1096},  // -1095.75
      // Leap day within a year whose yy is a multiple of 4.
      {28, 2, 92, 33662},
      {29, 2, 92, 33663},
      {1, 3, 92, 33664},
      // Month ends.
      {31, 8, 94, 34577},
      {1, 9, 94, 34578},
      {30, 11, 94, 34668},
      {1, 12, 94, 34669},
      // Year ends: equal after yy mod 4 = 0, one skipped after yy mod 4 = 1.
      {31, 12, 92, 33969},
      {1, 1, 93, 33969},
      {31, 12, 93, 34333},
      {1, 1, 94, 34335},
      {31, 12, 94, 34699},
      {1, 1, 95, 34700},
      // Century turn.
      {31, 12, 99, 36525},
      {1, 1, 0, 1},
      // Month 13 counts a whole common year.
      {1, 13, 94, 34700},
      // A negative multiple of 4 counts for the leap day.
      {1, 3, -4, -1400},
      // Months outside 1..13 add no month term; the leap day still looks at
      // month > 2.
      {1, 0, 94, 34335},
      {1, 14, 94, 34335},
      {1, 14, 92, 33605},
      {1, -1, 92, 33604},
      {1, -32768, 92, 33604},
      {1, 32767, 92, 33605},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DayNumber(c.day, c.month, c.yy), c.expected)
        << c.day << "/" << c.month << "/" << c.yy;
  }
}

TEST(DayNumberTest, TodayNumberReducesTheYearAndAsksTheClockEachTime) {
  struct Case {
    CivilDate date;
    int32_t expected;
  };
  const Case cases[] = {
      {{1994, 5, 5}, 34459}, {{1994, 1, 10}, 34344}, {{2000, 1, 1}, 1}, {{1999, 12, 31}, 36525},
      {{2094, 5, 5}, 34459}, {{2024, 3, 1}, 8827},  // yy 24: 8766 + 59 + 1 + leap day
  };
  FakeClock clock;
  DayClock day_clock(clock);
  int calls = 0;
  for (const Case& c : cases) {
    clock.SetDate(c.date);
    EXPECT_EQ(day_clock.TodayNumber(), c.expected) << c.date.year;
    EXPECT_EQ(clock.calls, ++calls);
  }
}

// One reader over a run of dates, each like, or almost like, the one before

// it, writes the same lines as a fresh reader for every date.

// The day number follows the clock wherever it goes: across midnight (in

// any zone), forward by weeks and back again.

TEST(DayClockTest, FollowsTheClock) {
  struct Step {
    CivilDate date;
    int hour, minute, second;
    int32_t expected;
  };
  const Step steps[] = {
      {{1994, 5, 5}, 0, 0, 0, 34459},      {{1994, 5, 5}, 23, 59, 59, 34459},
      {{1994, 5, 6}, 0, 0, 0, 34460},      {{1994, 5, 6}, 0, 0, 1, 34460},
      {{1994, 5, 5}, 23, 59, 59, 34459},  // set back
      {{1994, 6, 14}, 12, 0, 0, 34499},    {{1994, 6, 14}, 23, 59, 59, 34499},
      {{1994, 12, 31}, 23, 59, 59, 34699}, {{1995, 1, 1}, 0, 0, 0, 34700},
  };
  for (const int64_t utc_offset : {int64_t{0}, int64_t{5 * 3600}, int64_t{-8 * 3600 - 1800}}) {
    FakeClock clock;
    clock.utc_offset = utc_offset;
    DayClock day_clock(clock);
    for (const Step& s : steps) {
      clock.now = clock.LocalTime(s.date, s.hour, s.minute, s.second);
      EXPECT_EQ(day_clock.TodayNumber(), s.expected)
          << s.date.year << "-" << s.date.month << "-" << s.date.day << " " << s.hour << ":"
          << s.minute << ":" << s.second << " offset " << utc_offset;
    }
  }
}

// A clock that passes midnight between two trace lines: the first line

// after it shows the new day, Today stays the day the run started.

}  // namespace
}  // namespace veldrix
