// Fuzz target: the command line and the dates. The input is one flag byte
// (bit 0: a terminal console; bit 1: a Ctrl-Break is pending; bits 2-6: the
// clock moves by 5 hours times their value at every reading; bit 7: it
// moves back), the clock's date (year - 1980, month 1 + value mod 12, day
// 1 + value mod the month's length; the clock starts at noon) and then
// program parameters separated by
// NUL bytes. The parameters go through ParseOptions as a command line; each
// one is also read by ParseNumber, used as an entry's date text by
// DateNumber, and its first six bytes give DayNumber a day, a month and a
// year.
//
// Each parameter is also taken as a file name, matched by MatchesMask
// against itself and against the next parameter as a pattern.
//
// Besides crashes and undefined behaviour it checks: ParseOptions gives
// every option what the table of the options in veldrix(1) says for a missing,
// an unreadable and a readable value, with its messages and its warnings
// on standard error, and derives
// SizeWidth as the model does from the order of the columns, whatever the
// case of the letters (and, once, the documented examples give the settings
// and messages worked out from its text); ParseNumber agrees with an independent reading of the
// number syntax; DateNumber gives the day number of a plain reading of the date text
// (list_model.h), its trace line holds its text (on a terminal each byte as the model's own code
// page 437 glyph) and numbers, today's at the clock's reading of the line, and the separators make
// no difference; DayNumber follows the calendar; MatchesMask agrees with a plain matcher of the
// wildcard rules; and a pending Ctrl-Break stops both at their first console output.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/options.h"
#include "console/console.h"
#include "console/report.h"
#include "dates/day_number.h"
#include "list/date_reader.h"
#include "list_model.h"
#include "scan/wildcard.h"
#include "support/fake_env.h"
#include "support/status_equal.h"
#include "text/bounded_text.h"
#include "text/text_helpers.h"

namespace veldrix {
namespace {

using testing::FakeClock;
using testing::ManualBreakFlag;
using testing::MemoryConsoleDevice;

constexpr std::size_t kHeaderSize = 4;

void Check(bool condition) {
  if (!condition) std::abort();
}

// ---- ParseNumber ---------------------------------------------------------

// The number syntax as the model reads it.
using model::ReadNumber;

void CheckParseNumber(std::string_view text) {
  bool failed = false;
  const int32_t value = ParseNumber(text, &failed);
  const std::optional<int32_t> expected = ReadNumber(text);
  Check(failed == !expected.has_value());
  Check(value == (failed ? 0 : *expected));
}

// ---- ParseOptions --------------------------------------------------------

// The options as the manual page's table documents them, column by column:
// the letter, the setting it gives, what a missing one gives (and whether
// that is reported), what an unreadable one gives, and its message. The
// messages come in this order.
struct DocumentedOption {
  char upper;
  int16_t (*setting)(const Settings&);
  bool missing_reported;
  int16_t missing;
  int16_t unreadable;
  std::string_view message;
};

constexpr DocumentedOption kDocumented[] = {
    {'N', [](const Settings& s) { return s.NamePos; }, true, 1, 1,
     "N: Start of Name not found or wrong. Using n1"},
    {'S', [](const Settings& s) { return s.SizePos; }, true, 13, 13,
     "S: Start of Size not found or wrong. Using s13"},
    {'D', [](const Settings& s) { return s.DatePos; }, true, 22, 22,
     "D: Start of Date not found or wrong. Using d22"},
    {'E', [](const Settings& s) { return s.DescPos; }, true, 32, 32,
     "E: Start of Description not found or wrong. Using e32"},
    {'T', [](const Settings& s) { return s.DateType; }, false, 0, 0,
     "T: Type of Date wrong. Using t0 (European date)"},
    {'A', [](const Settings& s) { return s.DaysBack; }, false, 0, 30,
     "A: Number of Days wrong. Using a30"},
};
constexpr std::string_view kHeading = "Error parsing command line:";

bool Selects(std::string_view parameter, char upper) {
  return !parameter.empty() && (parameter[0] == upper || parameter[0] == upper + ('a' - 'A'));
}

struct Parsed {
  Settings settings;
  std::string console;
  friend bool operator==(const Parsed&, const Parsed&) = default;
};

// Standard error's text goes into `*warnings` when given.
Parsed Parse(const std::vector<std::string_view>& parameters, bool break_pending = false,
             Status* status = nullptr, std::string* warnings = nullptr) {
  MemoryConsoleDevice device;
  ManualBreakFlag break_flag;
  break_flag.pending = break_pending;
  Console console(device, break_flag);
  testing::FakeEnv env;
  Report report(env);
  Parsed parsed;
  const Status parsing = ParseOptions(parameters, console, report, &parsed.settings);
  if (warnings != nullptr) *warnings = env.standard_error;
  if (status != nullptr) {
    *status = parsing;
  } else {
    Check(parsing.ok());
  }
  if (parsing.ok()) Check(console.Flush().ok());
  parsed.console = device.output;
  return parsed;
}

// Standard error's lines for the options, as the manual page tells them: one
// for each parameter from the fourth that is no option or whose value only
// counts by its low 16 bits, then a missing or negative A, then a T other
// than 0 and 1. Control bytes show as '?'; a byte from 0x80 on is left to
// the check of the line count (its rule depends on the text's encoding).
void CheckOptionWarnings(const std::vector<std::string_view>& parameters, const Settings& s,
                         const std::string& warnings) {
  std::string expected;
  bool eight_bit = false;
  const auto word = [&](std::string_view text) {
    std::string out;
    for (const char c : text) {
      const auto u = static_cast<unsigned char>(c);
      eight_bit = eight_bit || u >= 0x80;
      out.push_back(u < 0x20 || u == 0x7F ? '?' : c);
    }
    return out;
  };
  bool days_given = false;
  for (std::size_t p = 3; p < parameters.size(); ++p) {
    const Text255 kept(parameters[p]);
    const std::string_view text = kept.view();
    const DocumentedOption* option = nullptr;
    for (const DocumentedOption& candidate : kDocumented) {
      if (Selects(text, candidate.upper)) option = &candidate;
    }
    if (option == nullptr) {
      expected += "Warning: not an option, ignored: " + word(text) + "\n";
      continue;
    }
    days_given = days_given || option->upper == 'A';
    const std::optional<int32_t> number = ReadNumber(CopyPart(text, 2, 80));
    if (number && (*number < INT16_MIN || *number > INT16_MAX)) {
      expected += "Warning: option " + word(text) + " is read as " + option->upper +
                  std::to_string(static_cast<int16_t>(static_cast<uint16_t>(*number))) + "\n";
    }
  }
  if (!days_given) {
    expected += "Warning: no A option: only entries dated today are listed\n";
  } else if (s.DaysBack < 0) {
    expected += "Warning: A is negative: no entry is listed\n";
  }
  if (s.DateType != 0 && s.DateType != 1) {
    expected += "Warning: T is neither 0 nor 1: dates are read as day/month/year\n";
  }
  if (eight_bit) {
    const auto lines = [](const std::string& text) {
      return std::count(text.begin(), text.end(), '\n');
    };
    Check(lines(warnings) == lines(expected));
  } else {
    Check(warnings == expected);
  }
}

Settings CheckParseOptions(const std::vector<std::string_view>& parameters, bool break_pending) {
  std::string warnings;
  const Parsed parsed = Parse(parameters, false, nullptr, &warnings);
  const Settings& s = parsed.settings;
  CheckOptionWarnings(parameters, s, warnings);
  // The console: the heading, then the lines of the letters reported.
  std::string_view console = parsed.console;
  const auto take_line = [&](std::string_view line) {
    if (!console.starts_with(line) || console.substr(line.size()).substr(0, 1) != "\n") {
      return false;
    }
    console.remove_prefix(line.size() + 1);
    return true;
  };
  const bool heading = take_line(kHeading);
  bool any_reported = false;
  for (const DocumentedOption& option : kDocumented) {
    std::optional<std::string_view> last;
    for (std::size_t p = 3; p < parameters.size(); ++p) {
      if (Selects(parameters[p], option.upper)) last = parameters[p];
    }
    const bool reported = take_line(option.message);
    any_reported = any_reported || reported;
    const int16_t value = option.setting(s);
    if (!last) {
      Check(reported == option.missing_reported);
      Check(value == option.missing);
      continue;
    }
    // The last occurrence decides: characters 2 to 81 of its first 255,
    // the low 16 bits of the number.
    const std::optional<int32_t> number = ReadNumber(CopyPart(Text255(*last).view(), 2, 80));
    Check(reported == !number.has_value());
    Check(value ==
          (number ? static_cast<int16_t>(static_cast<uint16_t>(*number)) : option.unreadable));
  }
  Check(console.empty());
  Check(heading == any_reported);
  // The width by the order of the columns, as the model derives it.
  Check(s.SizeWidth ==
        model::SizeWidth({s.NamePos, s.SizePos, s.DatePos, s.DescPos, s.DaysBack, s.DateType}));

  // The letters in the other case, and other first three parameters, give
  // the same settings and messages.
  std::vector<std::string> flipped;
  for (std::size_t p = 3; p < parameters.size(); ++p) {
    std::string option(parameters[p]);
    if (!option.empty() && option[0] >= 'A' && option[0] <= 'Z') {
      option[0] = static_cast<char>(option[0] + ('a' - 'A'));
    } else if (!option.empty() && option[0] >= 'a' && option[0] <= 'z') {
      option[0] = static_cast<char>(option[0] - ('a' - 'A'));
    }
    flipped.push_back(std::move(option));
  }
  if (parameters.size() >= 3) {
    std::vector<std::string_view> again = {"/", "*", "L"};
    for (const std::string& option : flipped) again.push_back(option);
    Check(Parse(again) == parsed);
  }

  // A Ctrl-Break stops the run at the first message.
  if (break_pending) {
    Status status;
    const Parsed stopped = Parse(parameters, true, &status);
    Check(status == (heading ? Status::Break() : Status::Ok()));
    Check(stopped.console == (heading ? "^C\n" : ""));
    if (!heading) Check(stopped == parsed);
  }
  return s;
}

// The examples of the option rules in veldrix(1), with the settings and
// the messages they give, worked out by hand from its text.
void CheckDocumentedExamples() {
  struct Example {
    std::vector<std::string_view> options;
    Settings settings;  // NamePos, SizePos, DatePos, DescPos, DaysBack, DateType
    std::string_view messages;
  };
  const std::string heading = std::string(kHeading) + "\n";
  const Example examples[] = {
      {{"N1", "S13", "D22", "E32"}, {1, 13, 22, 32, 0, 0, 9}, ""},
      // Either case, any order, an optional sign, hexadecimal after $.
      {{"e32", "N+1", "d$16", "s13", "A-1", "T1"}, {1, 13, 22, 32, -1, 1, 9}, ""},
      {{"N$0D", "S1", "D22", "E32"}, {13, 1, 22, 32, 0, 0, 12}, ""},
      // The last of a letter counts; only the low 16 bits of the value.
      {{"N7", "N1", "S65549", "D22", "E32", "A30"}, {1, 13, 22, 32, 30, 0, 9}, ""},
      // Parameters of other letters are ignored; no range is checked.
      {{"X5", "N1", "S13", "D22", "E32", "T2", "A0"}, {1, 13, 22, 32, 0, 2, 9}, ""},
      // Missing N, S, D and E: their defaults, with the messages.
      {{"A5"}, {1, 13, 22, 32, 5, 0, 9}, ""},
      // Unreadable values.
      {{"Nx", "S13", "D22", "E", "Ax", "T?"},
       {1, 13, 22, 32, 30, 0, 9},
       "N: Start of Name not found or wrong. Using n1\n"
       "E: Start of Description not found or wrong. Using e32\n"
       "T: Type of Date wrong. Using t0 (European date)\n"
       "A: Number of Days wrong. Using a30\n"},
  };
  for (const Example& example : examples) {
    std::vector<std::string_view> parameters = {"/bbs", "*.BBS", "LIST"};
    parameters.insert(parameters.end(), example.options.begin(), example.options.end());
    const Parsed parsed = Parse(parameters);
    Check(parsed.settings.NamePos == example.settings.NamePos);
    Check(parsed.settings.SizePos == example.settings.SizePos);
    Check(parsed.settings.DatePos == example.settings.DatePos);
    Check(parsed.settings.DescPos == example.settings.DescPos);
    Check(parsed.settings.DaysBack == example.settings.DaysBack);
    Check(parsed.settings.DateType == example.settings.DateType);
    Check(parsed.settings.SizeWidth == example.settings.SizeWidth);
    const bool missing_columns = example.options.size() == 1;
    if (missing_columns) {
      Check(parsed.console == heading +
                                  "N: Start of Name not found or wrong. Using n1\n"
                                  "S: Start of Size not found or wrong. Using s13\n"
                                  "D: Start of Date not found or wrong. Using d22\n"
                                  "E: Start of Description not found or wrong. Using e32\n");
    } else {
      Check(parsed.console ==
            (example.messages.empty() ? std::string() : heading + std::string(example.messages)));
    }
  }
}

// ---- MatchesMask -----------------------------------------------------------

// A name against a pattern (both at most 255 characters, as the program
// holds them), with either path separator.
void CheckMask(std::string_view name, std::string_view pattern) {
  const Text255 name_text(name);
  const Text255 pattern_text(pattern);
  const std::string_view n = name_text.view();
  const std::string_view p = pattern_text.view();
  for (char separator : {'/', '\\'}) {
    Check(MatchesMask(n, p, separator) == model::MaskMatches(n, p, separator));
  }
}

// ---- DateNumber and DayNumber --------------------------------------------

int16_t Int16(const char* bytes) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint8_t>(bytes[0]) |
                                                    (static_cast<uint8_t>(bytes[1]) << 8)));
}

void CheckDayNumber(int32_t day, int32_t month, int32_t yy) {
  // yy x 365.25 rounded, halves away from zero; it is exact in a double.
  const auto r = static_cast<int32_t>(std::llround(static_cast<double>(yy) * 365.25));
  Check(DayNumber(0, 1, yy) == r);
  Check(DayNumber(day, 1, yy) == r + day);
  const bool leap = yy % 4 == 0;

  // From the first of a month to the first of the next: its length.
  constexpr int32_t kLength[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int32_t m = 1 + (month < 0 ? -month : month) % 12;
  Check(DayNumber(1, m + 1, yy) - DayNumber(1, m, yy) == kLength[m - 1] + (m == 2 && leap));
  Check(DayNumber(day, m, yy) - DayNumber(0, m, yy) == day);

  // Year ends: 0 after a year with yy mod 4 = 0, 2 after one with 1, else 1.
  if (yy >= 0 && yy < INT16_MAX) {
    constexpr int32_t kStep[] = {0, 2, 1, 1};
    Check(DayNumber(1, 1, yy + 1) - DayNumber(31, 12, yy) == kStep[yy % 4]);
  }

  // A month outside 1 to 13 counts no days before it.
  if (month < 1 || month > 13) {
    Check(DayNumber(day, month, yy) == r + day + (month > 2 && leap));
  }
}

// The trace line after its date text.
std::string TraceRest(int32_t n, int32_t today, int32_t now) {
  const auto difference =
      static_cast<int32_t>(static_cast<uint32_t>(today) - static_cast<uint32_t>(n));
  return "=>" + std::to_string(n) + "(" + std::to_string(difference) + ")," +
         std::to_string(today) + "," + std::to_string(now) + "\n";
}

// One DateReader for every date of an input, as a run has one: each trace
// line must be the same as if it were the reader's first.
struct Dates {
  Dates(FakeClock& clock, const model::ClockPlan& plan, int32_t today, int16_t date_type,
        bool terminal)
      : device(terminal),
        console(device, no_break),
        clock(clock),
        plan(plan),
        day_clock(clock),
        reader(date_type, today, day_clock, console),
        today(today),
        date_type(date_type) {}
  MemoryConsoleDevice device;
  ManualBreakFlag no_break;
  Console console;
  FakeClock& clock;
  model::ClockPlan plan;
  DayClock day_clock;
  DateReader reader;
  int32_t today;
  int16_t date_type;
};

// Reads `date` and checks its trace line; returns the day number.
int32_t CheckDateNumber(Dates& dates, const DateField& field) {
  const std::string_view date = field.view();
  const std::size_t before = dates.device.output.size();
  int32_t n = 0;
  Check(dates.reader.DateNumber(field, &n).ok());
  Check(dates.console.Flush().ok());
  const std::string_view line = std::string_view(dates.device.output).substr(before);
  // Today as the clock's reading for this line gives it.
  const int32_t now = model::ReadingDayNumber(dates.plan, dates.clock.calls - 1);
  if (dates.device.IsTerminal()) {
    // Bytes of the date text are shown as glyphs, never as control bytes.
    for (char c : line) {
      const auto u = static_cast<unsigned char>(c);
      Check(c == '\n' || (u >= 0x20 && u != 0x7F));
    }
    Check(line == model::Glyphs(date) + TraceRest(n, dates.today, now));
  } else {
    Check(line == std::string(date) + TraceRest(n, dates.today, now));
  }
  // The model reads the three fields at their places by the number syntax.
  Check(n == model::DateTextDayNumber(date, dates.date_type));
  return n;
}

void CheckDate(Dates& dates, std::string_view parameter, FakeClock& clock, bool break_pending) {
  const DateField field(parameter);  // an entry's Date field
  const std::string_view date = field.view();
  const int32_t n = CheckDateNumber(dates, field);
  // Only the first eight characters count, however long the text.
  Check(DateTextNumber(Text255(parameter).view(), dates.date_type) == n);

  // The separators are not looked at, and a DateType other than 1 reads
  // day/month/year.
  std::string other(date);
  if (other.size() >= 3) other[2] = '/';
  if (other.size() >= 6) other[5] = '-';
  Check(DateTextNumber(other, dates.date_type) == n);
  if (dates.date_type != 0 && dates.date_type != 1) Check(DateTextNumber(date, 0) == n);

  // A Ctrl-Break stops the trace line before its first character.
  if (break_pending) {
    MemoryConsoleDevice device(dates.device.IsTerminal());
    ManualBreakFlag break_flag;
    break_flag.pending = true;
    Console console(device, break_flag);
    DayClock day_clock(clock);
    DateReader reader(dates.date_type, dates.today, day_clock, console);
    int32_t ignored = 0;
    Check(reader.DateNumber(field, &ignored) == Status::Break());
    Check(device.output == "^C\n");
  }
}

}  // namespace
}  // namespace veldrix

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace veldrix;
  if (size < kHeaderSize) return 0;
  const bool terminal = (data[0] & 1) != 0;
  const bool break_pending = (data[0] & 2) != 0;
  const int year = 1980 + data[1];
  const int month = 1 + data[2] % 12;
  const CivilDate date{year, month, 1 + data[3] % model::DaysInMonth(year, month)};
  const int64_t step = int64_t{5 * 3600} * ((data[0] >> 2) & 0x1F);
  const model::ClockPlan plan{date.year, date.month, date.day,
                              (data[0] & 0x80) != 0 ? -step : step};
  FakeClock clock(date.year, date.month, date.day);
  clock.step = plan.step;

  std::vector<std::string_view> parameters;
  const std::string_view rest(reinterpret_cast<const char*>(data) + kHeaderSize,
                              size - kHeaderSize);
  for (std::size_t start = 0; start <= rest.size();) {
    std::size_t end = rest.find('\0', start);
    if (end == std::string_view::npos) end = rest.size();
    parameters.push_back(rest.substr(start, end - start));
    start = end + 1;
  }

  static const bool documented = (CheckDocumentedExamples(), true);
  Check(documented);
  const Settings settings = CheckParseOptions(parameters, break_pending);
  const int32_t today = DayNumber(date.day, date.month, date.year % 100);
  Check(DayClock(clock).TodayNumber() == today);
  auto dates = std::make_unique<Dates>(clock, plan, today, settings.DateType, terminal);
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    const std::string_view parameter = parameters[i];
    // Every text the program reads a number from is a bounded text.
    CheckParseNumber(Text255(parameter).view());
    CheckDate(*dates, parameter, clock, break_pending);
    // Each parameter as a name against itself and against the next as a
    // pattern.
    CheckMask(parameter, parameter);
    if (i + 1 < parameters.size()) CheckMask(parameter, parameters[i + 1]);
    if (parameter.size() >= 6) {
      CheckDayNumber(Int16(parameter.data()), Int16(parameter.data() + 2),
                     Int16(parameter.data() + 4));
    }
  }
  return 0;
}
