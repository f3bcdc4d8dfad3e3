/*
 * Checks how a date text becomes a day number and what DateReader prints about it. The tests build
 * one chain: a FakeClock behind a DayClock, a memory device and a break flag behind a Console, and
 * a DateReader that uses both. DateNumber stores the number through its pointer and writes a line
 * holding the text, the number, the run's today minus that number, the run's today and the clock's
 * present day. Tests that compare finished trace lines call Flush first, while a failing device or
 * a pending break must show in the status of DateNumber itself.
 */
#include "list/date_reader.h"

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

// The fields are taken by position: characters 1-2, 4-5 and 7-8, whatever stands between them. So
// "01/5/94" gives day 1, "5/" as an unreadable month and "4" as the year: 4 * 365.25 = 1461, plus
// 1, is 1462.
TEST(DateNumberTest, Table) {
  struct Case {
    std::string_view date;
    int16_t date_type;
    int32_t expected;
    bool fields_read;  // all three fields are numbers
  };
  // The expected numbers fit the year times 365.25, rounded, plus the day of the year: 94 * 365.25
  // = 34333.5 rounds to 34334, and 5 May is day 125, which gives 34459. The rounding makes
  // 31/12/92 and 01/01/93 share 33969 and leaves 34334 unused between 31/12/93 and 01/01/94. A
  // month outside 1..13 adds no month days, but 14 still gets the leap day in 1992: 33603 + 1 + 1
  // = 33605.
  const Case cases[] = {
      {"01/01/94", 0, 34335, true},
      {"05/05/94", 0, 34459, true},
      {"01/05/94", 0, 34455, true},
      {"31/12/92", 0, 33969, true},
      {"01/01/93", 0, 33969, true},
      {"31/12/93", 0, 34333, true},
      {"29/02/92", 0, 33663, true},
      {"01/03/92", 0, 33664, true},
      {"31/12/99", 0, 36525, true},
      {"01/01/00", 0, 1, true},
      // Month/day/year.
      {"05/01/94", 1, 34455, true},
      {"01/05/94", 1, 34339, true},
      // Any DateType other than 1 reads day/month/year.
      {"01/05/94", 2, 34455, true},
      {"01/05/94", -1, 34455, true},
      // Separators are not looked at.
      {"01-05-94", 0, 34455, true},
      {"01.05.94", 0, 34455, true},
      {"01x05y94", 0, 34455, true},
      // A single digit with a blank before or after it.
      {" 1/05/94", 0, 34455, true},
      {"1 /05/94", 0, 34455, true},
      {"01/ 5/94", 0, 34455, true},
      {"01/5 /94", 0, 34455, true},
      {"01/05/ 9", 0, 3408, true},
      // Seven characters: a one-character year.
      {"01/05/9", 0, 3408, true},
      // Month 13.
      {"01/13/94", 0, 34700, true},
      {"01/01/95", 0, 34700, true},
      // Negative years.
      {"01/01/-2", 0, -730, true},
      {"01/03/-4", 0, -1400, true},
      // Month outside 1..13.
      {"01/00/94", 0, 34335, true},
      {"01/14/92", 0, 33605, true},
      {"01/-1/94", 0, 34335, true},
      {"01/99/94", 0, 34335, true},
      // Fields that do not read as numbers count as 0.
      {"", 0, 0, false},
      {"xx/yy/zz", 0, 0, false},
      {"1/5/94", 0, 0, false},  // "1/" and "/9" fail, the year field is empty
      {"1/5/94 ", 0, 0, false},
      {"01/5/94", 0, 1462, false},  // "5/" fails: month 0, year "4"
      {"01/05", 0, 122, false},     // year 0 counts as a leap year
      {"  /  /  ", 0, 0, false},
      // Eight characters with one that is no digit, at each place a digit
      // stands in the usual dd/mm/yy.
      {"0x/05/94", 0, 34454, false},
      {"x1/05/94", 0, 34454, false},
      {"01/0x/94", 0, 34335, false},
      {"01/x5/94", 0, 34335, false},
      {"01/05/x4", 0, 122, false},
      {"01/05/9x", 0, 122, false},
      {"03/05/4 ", 0, 1585, true},
  };
  // The reader is built anew for each case, so DatesRead starts at zero and can be compared with 0
  // or 1.
  for (const Case& c : cases) {
    FakeClock clock(1994, 5, 5);
    DayClock day_clock(clock);
    MemoryConsoleDevice device;
    ManualBreakFlag break_flag;
    Console console(device, break_flag);
    DateReader dates(c.date_type, 34459, day_clock, console);
    // A value that no case expects, so a call that leaves n unset fails the comparison.
    int32_t n = -12345;
    // An unreadable date is still a success: the status reports the console, and only DatesRead
    // tells whether the fields were numbers.
    ASSERT_TRUE(dates.DateNumber(c.date, &n).ok());
    EXPECT_EQ(n, c.expected) << '"' << c.date << "\" DateType " << c.date_type;
    EXPECT_EQ(dates.DatesRead(), c.fields_read ? 1u : 0u) << '"' << c.date << '"';
    // Starts as the opposite of the expected answer, so the check below passes only if
    // DateTextNumber writes the flag in both directions.
    bool fields_read = !c.fields_read;
    // The free function must agree with the reader on number and flag, without needing a clock or
    // console.
    EXPECT_EQ(DateTextNumber(c.date, c.date_type, &fields_read), c.expected);
    EXPECT_EQ(fields_read, c.fields_read) << '"' << c.date << '"';
  }
}

TEST(DateNumberTest, TraceLine) {
  struct Case {
    std::string_view date;
    // Given to the reader as the run's today. It is independent of clock_date, which supplies only
    // the last number of the line.
    int32_t today;
    CivilDate clock_date;
    std::string expected;
  };
  // The number in parentheses is today minus the date, so it is negative for a later date: 34459 -
  // 34461 = -2. In the wrapping case, -2147483648 - 34335 = -2147517983, and adding 2^32 gives
  // 2147449313.
  const Case cases[] = {
      {"01/05/94", 34459, {1994, 5, 5}, "01/05/94=>34455(4),34459,34459\n"},
      {"07/05/94", 34459, {1994, 5, 5}, "07/05/94=>34461(-2),34459,34459\n"},
      {"05/05/94", 34459, {1994, 5, 5}, "05/05/94=>34459(0),34459,34459\n"},
      // The date changed since the run started: the last number is fresh.
      {"01/05/94", 34459, {1994, 5, 6}, "01/05/94=>34455(4),34459,34460\n"},
      // Today in 2000, an entry of the last day of 1999.
      {"31/12/99", 1, {2000, 1, 1}, "31/12/99=>36525(-36524),1,1\n"},
      // The text exactly as passed in, unreadable or short.
      {"", 34459, {1994, 5, 5}, "=>0(34459),34459,34459\n"},
      {"1 .5 .9", 34459, {1994, 5, 5}, "1 .5 .9=>3408(31051),34459,34459\n"},
      {"\x01\xb0/05/94", 34459, {1994, 5, 5}, "\x01\xb0/05/94=>34454(5),34459,34459\n"},
      // The difference wraps in 32 bits instead of overflowing.
      {"01/01/94", INT32_MIN, {1994, 5, 5}, "01/01/94=>34335(2147449313),-2147483648,34459\n"},
  };
  for (const Case& c : cases) {
    FakeClock clock;
    clock.SetDate(c.clock_date);
    DayClock day_clock(clock);
    MemoryConsoleDevice device;
    ManualBreakFlag break_flag;
    Console console(device, break_flag);
    DateReader dates(0, c.today, day_clock, console);
    int32_t n = 0;
    ASSERT_TRUE(dates.DateNumber(c.date, &n).ok());
    ASSERT_TRUE(console.Flush().ok());
    EXPECT_EQ(device.output, c.expected) << c.date;
    // One trace line costs one clock reading. Tests that count calls or let the clock step per
    // reading depend on this.
    EXPECT_EQ(clock.calls, 1);
  }
}

// The run's today is fixed when the reader is built, while the last number follows the clock.
// After the clock moves on, 34459 therefore stays in its place and in the difference, and only the
// last number changes.
TEST(DateNumberTest, EachCallReadsTheClockAfresh) {
  FakeClock clock(1994, 5, 5);
  DayClock day_clock(clock);
  MemoryConsoleDevice device;
  ManualBreakFlag break_flag;
  Console console(device, break_flag);
  DateReader dates(0, day_clock.TodayNumber(), day_clock, console);
  int32_t n = 0;
  ASSERT_TRUE(dates.DateNumber("01/05/94", &n).ok());
  clock.SetDate({1994, 5, 6});
  ASSERT_TRUE(dates.DateNumber("01/05/94", &n).ok());
  clock.SetDate({1994, 5, 8});
  ASSERT_TRUE(dates.DateNumber("07/05/94", &n).ok());
  ASSERT_TRUE(console.Flush().ok());
  EXPECT_EQ(device.output,
            "01/05/94=>34455(4),34459,34459\n"
            "01/05/94=>34455(4),34459,34460\n"
            "07/05/94=>34461(-2),34459,34462\n");
  // One reading for TodayNumber in the constructor call and one for each of the three dates.
  EXPECT_EQ(clock.calls, 4);
}

// The device acts as a terminal so that the write happens at the line end, inside DateNumber. With
// buffered output the error would not surface before a later flush.
TEST(DateNumberTest, ConsoleFailureIsReturned) {
  FakeClock clock(1994, 5, 5);
  DayClock day_clock(clock);
  MemoryConsoleDevice memory_device(/*terminal=*/true);  // flushed at every line end
  testing::Faults faults;
  faults.Add(testing::Fault::On(testing::Call::kConsoleWrite)
                 .Failing(Status::Error(err::kDeviceWrite, Op::kConsole))
                 .AfterBytes(5));
  testing::FaultConsoleDevice device(memory_device, faults);
  ManualBreakFlag break_flag;
  Console console(device, break_flag);
  DateReader dates(0, 34459, day_clock, console);
  int32_t n = 0;
  const Status status = dates.DateNumber("01/05/94", &n);
  EXPECT_EQ(status.number(), err::kDeviceWrite);
  EXPECT_EQ(status.op(), Op::kConsole);
  // The number is delivered even though the trace line failed, so a caller must look at the status
  // and not at n to notice the failure.
  EXPECT_EQ(n, 34455);
}

// A pending break comes back as a status of its own kind, and the device shows ^C in place of the
// trace line.
TEST(DateNumberTest, CtrlBreakStopsAtTheTraceLine) {
  FakeClock clock(1994, 5, 5);
  DayClock day_clock(clock);
  MemoryConsoleDevice device;
  ManualBreakFlag break_flag;
  break_flag.pending = true;
  Console console(device, break_flag);
  DateReader dates(0, 34459, day_clock, console);
  int32_t n = 0;
  EXPECT_TRUE(dates.DateNumber("01/05/94", &n).is_break());
  EXPECT_EQ(device.output, "^C\n");
}

// Runs one reader through a row of dates and compares each result with that of a reader that has
// seen nothing before. Repeated, shortened, empty and unreadable texts alternate, so anything kept
// from an earlier date would show as a difference.
TEST(DateNumberTest, EachDateGetsItsOwnLine) {
  const std::string_view dates[] = {"01/05/94", "01/05/94", "07/05/94", "07/05/9",
                                    "07/05/94", "",         "07/05/94", "05/07/94",
                                    "05/07/9x", "05/07/94", "1 /05/94", "01/05/94"};
  // Under type 1 the same texts swap day and month, so 05/07/94 and 07/05/94 trade their numbers.
  for (const int16_t date_type : {int16_t{0}, int16_t{1}}) {
    FakeClock clock(1994, 5, 5);
    DayClock day_clock(clock);
    MemoryConsoleDevice device;
    ManualBreakFlag break_flag;
    Console console(device, break_flag);
    DateReader dates_in_a_row(date_type, 34459, day_clock, console);
    for (const std::string_view date : dates) {
      FakeClock fresh_clock(1994, 5, 5);
      DayClock fresh_day_clock(fresh_clock);
      MemoryConsoleDevice fresh_device;
      Console fresh_console(fresh_device, break_flag);
      DateReader fresh(date_type, 34459, fresh_day_clock, fresh_console);
      int32_t n = 0;
      int32_t fresh_n = 0;
      // The previous round flushed the console, so clearing the device here leaves just the line
      // of the current date to compare.
      device.output.clear();
      ASSERT_TRUE(dates_in_a_row.DateNumber(date, &n).ok());
      ASSERT_TRUE(fresh.DateNumber(date, &fresh_n).ok());
      ASSERT_TRUE(console.Flush().ok());
      ASSERT_TRUE(fresh_console.Flush().ok());
      EXPECT_EQ(n, fresh_n) << '"' << date << '"';
      EXPECT_EQ(device.output, fresh_device.output) << '"' << date << '"';
    }
  }
}

TEST(DateNumberTest, TraceShowsTheNewDayFromTheFirstLineAfterMidnight) {
  FakeClock clock;
  clock.now = clock.LocalTime({1994, 5, 5}, 23, 59, 58);
  // The clock moves on one second per reading. TodayNumber takes 23:59:58, and the three dates
  // take the next three seconds, with midnight falling on the second one.
  clock.step = 1;
  DayClock day_clock(clock);
  MemoryConsoleDevice device;
  ManualBreakFlag break_flag;
  Console console(device, break_flag);
  DateReader dates(0, day_clock.TodayNumber(), day_clock, console);  // at 23:59:58
  int32_t n = 0;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(dates.DateNumber("01/05/94", &n).ok());
  ASSERT_TRUE(console.Flush().ok());
  EXPECT_EQ(device.output,
            "01/05/94=>34455(4),34459,34459\n"    // 23:59:59
            "01/05/94=>34455(4),34459,34460\n"    // 00:00:00
            "01/05/94=>34455(4),34459,34460\n");  // 00:00:01
}

}  // namespace
}  // namespace veldrix
