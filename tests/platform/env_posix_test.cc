// The real platform on POSIX systems: the Env itself, its clock and
// calendar, standard output and the system's messages (env_posix).
#ifndef _WIN32

#include "platform/posix_test.h"

namespace veldrix {
namespace {

TEST(EnvPosixTest, UsesTheSlashAsSeparator) { EXPECT_EQ(Real().PathSeparator(), '/'); }

TEST(EnvPosixTest, TodayIsTheLocalDate) {
  auto local = [] {
    const time_t now = ::time(nullptr);
    struct tm tm;
    ::localtime_r(&now, &tm);
    return CivilDate{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
  };
  const CivilDate before = local();
  int64_t next_day = 0;
  const int64_t now = Real().Now();
  const CivilDate today = Real().LocalDate(now, &next_day);
  const CivilDate after = local();
  EXPECT_GT(next_day, now);
  EXPECT_LE(next_day, now + 25 * 3600);
  auto same = [](const CivilDate& a, const CivilDate& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day;
  };
  EXPECT_TRUE(same(today, before) || same(today, after));
}

// The real calendar with a test's time, for the day clock.
class RealCalendarAt : public Clock {
 public:
  int64_t Now() override { return now; }
  CivilDate LocalDate(int64_t time, int64_t* next_day) override {
    return Real().LocalDate(time, next_day);
  }
  int64_t now = 0;
};

// The time zone a test sets, and the one there was before again when the
// test ends, however it ends.
class TimeZoneForTest {
 public:
  TimeZoneForTest() {
    if (const char* saved = std::getenv("TZ")) saved_ = saved;
  }
  ~TimeZoneForTest() {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  TimeZoneForTest(const TimeZoneForTest&) = delete;
  TimeZoneForTest& operator=(const TimeZoneForTest&) = delete;

  void Set(const char* tz) {
    ::setenv("TZ", tz, 1);
    ::tzset();
  }

 private:
  std::optional<std::string> saved_;
};

// Where summer time begins or ends, a local day has 23 or 25 hours, and
// where it begins at midnight, 00:00 never shows. In such zones the day
// clock, which converts only when a day has ended, gives at every second
// around those midnights the day number of the local date at that second.
TEST(EnvPosix, DayClockFollowsLocalMidnightsThroughSummerTime) {
  struct Zone {
    const char* tz;
    int64_t midnight;  // a local midnight next to a change of summer time (UTC)
  };
  const Zone zones[] = {
      // Central Europe, 31 March 2024 (23 hours) and 27 October 2024 (25).
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1711839600},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1729980000},
      // Summer time from 00:00 on the first Sunday of October (1 October
      // 2017): the day begins at 01:00.
      {"<-03>3<-02>,M10.1.0/0,M2.3.0/0", 1506826800},
      {"UTC0", 1711843200},
  };
  TimeZoneForTest zone_for_test;
  for (const Zone& zone : zones) {
    zone_for_test.Set(zone.tz);
    RealCalendarAt clock;
    DayClock day_clock(clock);
    for (int64_t t = zone.midnight - 3 * 3600; t <= zone.midnight + 27 * 3600; t += 61) {
      for (const int64_t at : {t, t + 1}) {
        clock.now = at;
        const auto time = static_cast<time_t>(at);
        struct tm tm;
        ASSERT_NE(::localtime_r(&time, &tm), nullptr);
        EXPECT_EQ(day_clock.TodayNumber(),
                  DayNumber(tm.tm_mday, tm.tm_mon + 1, (tm.tm_year + 1900) % 100))
            << zone.tz << " at " << at;
      }
    }
  }
}

// Past 2038-01-19 03:14:07 UTC, where a 32-bit time_t ends, the real
// calendar goes on: the local date, the next local midnight and the day
// clock's day number of times up to 2100 (in UTC).
TEST(EnvPosix, CalendarPast2038) {
  struct Case {
    int64_t time;
    CivilDate date;
    int64_t next_day;
  };
  const Case cases[] = {
      {2147483647, {2038, 1, 19}, 2147558400},  // the last second of a 32-bit time_t
      {2147483648, {2038, 1, 19}, 2147558400},  // the one after it
      {int64_t{kJanuary2040} + 12 * 3600, {2040, 1, 1}, int64_t{kJanuary2040} + 86400},
      {4102444801, {2100, 1, 1}, 4102531200},
  };
  TimeZoneForTest zone_for_test;
  zone_for_test.Set("UTC0");
  ForEachCase(
      cases, [](const Case& test) { return test.time; },
      [&](const Case& test) {
        int64_t next_day = 0;
        const CivilDate date = Real().LocalDate(test.time, &next_day);
        EXPECT_EQ(date.year, test.date.year);
        EXPECT_EQ(date.month, test.date.month);
        EXPECT_EQ(date.day, test.date.day);
        EXPECT_EQ(next_day, test.next_day);
        RealCalendarAt clock;
        clock.now = test.time;
        DayClock day_clock(clock);
        EXPECT_EQ(day_clock.TodayNumber(),
                  DayNumber(test.date.day, test.date.month, test.date.year % 100));
      });
}

// The file standard output writes to, when it is a regular file, is known
// by its identity; a pipe is not.
TEST(EnvPosixDeathTest, StandardOutputIdIsTheFileItWritesTo) {
  UseCleanDeathTests();
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  EXPECT_EXIT(
      {
        const int fd = ::open((dir / "TRACE.LOG").c_str(), O_WRONLY | O_CREAT, 0666);
        struct stat st;
        if (fd < 0 || ::fstat(fd, &st) != 0 || ::dup2(fd, STDOUT_FILENO) < 0) std::_Exit(2);
        if (!StartPlatform().ok()) std::_Exit(9);
        const FileId id = Env::Default().StandardOutput().Id();
        const bool same = id.valid && id.device == static_cast<uint64_t>(st.st_dev) &&
                          id.inode == static_cast<uint64_t>(st.st_ino);
        std::_Exit(same ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        int fds[2];
        if (::pipe(fds) != 0 || ::dup2(fds[1], STDOUT_FILENO) < 0) std::_Exit(2);
        if (!StartPlatform().ok()) std::_Exit(9);
        std::_Exit(Env::Default().StandardOutput().Id().valid ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(EnvPosixTest, ErrorTextIsTheSystemsMessage) {
  char buffer[256];
  EXPECT_EQ(Real().ErrorText(ENOSPC, buffer, sizeof buffer), std::strerror(ENOSPC));
  EXPECT_EQ(Real().ErrorText(EACCES, buffer, 4), std::string(std::strerror(EACCES)).substr(0, 4));
}

}  // namespace
}  // namespace veldrix

#endif  // _WIN32
