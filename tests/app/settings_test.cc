#include "app/settings.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/report.h"
#include "support/console_checks.h"
#include "support/fake_env.h"

namespace veldrix {
namespace {

using testing::Concat;
using testing::ExpectStopsAtEveryFailedWrite;
using testing::FakeEnv;
using testing::ManualBreakFlag;
using testing::MemoryConsoleDevice;

constexpr std::string_view kHead = "Error parsing command line:\n";
constexpr std::string_view kN = "N: Start of Name not found or wrong. Using n1\n";
constexpr std::string_view kS = "S: Start of Size not found or wrong. Using s13\n";
constexpr std::string_view kD = "D: Start of Date not found or wrong. Using d22\n";
constexpr std::string_view kE = "E: Start of Description not found or wrong. Using e32\n";
constexpr std::string_view kT = "T: Type of Date wrong. Using t0 (European date)\n";
constexpr std::string_view kA = "A: Number of Days wrong. Using a30\n";

// Settings in the order NamePos, SizePos, DatePos, DescPos, DaysBack,
// DateType, SizeWidth.
Settings Make(int16_t name, int16_t size, int16_t date, int16_t desc, int16_t days, int16_t type,
              int16_t width) {
  return Settings{.NamePos = name,
                  .SizePos = size,
                  .DatePos = date,
                  .DescPos = desc,
                  .DaysBack = days,
                  .DateType = type,
                  .SizeWidth = width};
}

// Runs ParseOptions on Path, Mask and Name followed by `options`; returns
// the console text, and standard error's into `*warnings` when given.
std::string Parse(const std::vector<std::string>& options, Settings* settings, Status* status,
                  std::string_view name = "NEWFILES.BBS", std::string* warnings = nullptr) {
  std::vector<std::string_view> parameters = {"/bbs", "*.BBS", name};
  for (const std::string& option : options) parameters.push_back(option);
  MemoryConsoleDevice device(false);
  ManualBreakFlag break_flag;
  Console console(device, break_flag);
  FakeEnv env;
  Report report(env);
  *status = ParseOptions(parameters, console, report, settings);
  EXPECT_TRUE(console.Flush().ok());
  if (warnings != nullptr) *warnings = env.standard_error;
  return device.output;
}

TEST(ParseOptionsTest, Table) {
  const std::string n79 = "N" + std::string(79, ' ') + "5";   // value: 79 blanks, 5
  const std::string n80 = "N" + std::string(80, ' ') + "5";   // 5 is character 82
  const std::string n1x = "N1" + std::string(79, ' ') + "x";  // x is character 82
  const std::string n300 = "N" + std::string(299, '7');       // longer than 255
  struct Case {
    std::vector<std::string> options;
    Settings expected;
    std::string console;
    std::string name = "NEWFILES.BBS";  // the third parameter
  };
  const Case cases[] = {
      // Everything given: nothing written.
      {{"N1", "S13", "D22", "E32", "A30"}, Make(1, 13, 22, 32, 30, 0, 9), ""},
      {{"n1", "s13", "d22", "e32", "t1", "a7"}, Make(1, 13, 22, 32, 7, 1, 9), ""},
      // No A: DaysBack stays 0 without a message; the same for T.
      {{"N1", "S13", "D22", "E32", "T0"}, Make(1, 13, 22, 32, 0, 0, 9), ""},
      // Missing options, reported in the order N, S, D, E.
      {{}, Make(1, 13, 22, 32, 0, 0, 9), Concat({kHead, kN, kS, kD, kE})},
      {{"N1", "S13", "A7", "T0", "X1"}, Make(1, 13, 22, 32, 7, 0, 9), Concat({kHead, kD, kE})},
      // The letter alone.
      {{"N", "S13", "D22", "E32"}, Make(1, 13, 22, 32, 0, 0, 9), Concat({kHead, kN})},
      {{"N3", "S13", "D22", "E32", "A"}, Make(3, 13, 22, 32, 30, 0, 9), Concat({kHead, kA})},
      // Parameters that begin with no option letter, the empty one included.
      {{"/N1", "-N1", "X5", "", " N2", "S13", "D22", "E32"},
       Make(1, 13, 22, 32, 0, 0, 9),
       Concat({kHead, kN})},
      // The last occurrence of a letter decides value and fault.
      {{"N5", "S13", "D22", "E32", "Nx"}, Make(1, 13, 22, 32, 0, 0, 9), Concat({kHead, kN})},
      {{"Nx", "S13", "D22", "E32", "N5"}, Make(5, 13, 22, 32, 0, 0, 9), ""},
      {{"N1", "S13", "D22", "E32", "A7", "T1", "Ax", "Tx"},
       Make(1, 13, 22, 32, 30, 0, 9),
       Concat({kHead, kT, kA})},
      {{"N1", "S13", "D22", "E32", "Ax", "Tx", "A7", "t1"}, Make(1, 13, 22, 32, 7, 1, 9), ""},
      {{"N1", "S13", "D22", "E32", "S", "S14"}, Make(1, 14, 22, 32, 0, 0, 8), ""},
      // The number syntax: hexadecimal, signs, blanks around the value.
      {{"N$0D", "S20", "D30", "E40"}, Make(13, 20, 30, 40, 0, 0, 10), ""},
      {{"N+1", "S13", "D22", "E32", "A-$1"}, Make(1, 13, 22, 32, -1, 0, 9), ""},
      {{"N 2 ", "S13", "D22", "E32"}, Make(2, 13, 22, 32, 0, 0, 9), ""},
      {{"N1 2", "S13", "D22", "E32"}, Make(1, 13, 22, 32, 0, 0, 9), Concat({kHead, kN})},
      // The low 16 bits, as a signed number.
      {{"N65537", "S13", "D22", "E32"}, Make(1, 13, 22, 32, 0, 0, 9), ""},
      {{"N40000", "S13", "D22", "E32"}, Make(-25536, 13, 22, 32, 0, 0, 9), ""},
      {{"N1", "S13", "D22", "E32", "A$FFFF0005"}, Make(1, 13, 22, 32, 5, 0, 9), ""},
      // Outside the signed 32-bit range: unreadable.
      {{"N2147483648", "S13", "D22", "E32"}, Make(1, 13, 22, 32, 0, 0, 9), Concat({kHead, kN})},
      {{"N1", "S13", "D22", "E32", "A$100000000"},
       Make(1, 13, 22, 32, 30, 0, 9),
       Concat({kHead, kA})},
      // No range checks.
      {{"N1", "S13", "D22", "E32", "T2", "A-1"}, Make(1, 13, 22, 32, -1, 2, 9), ""},
      {{"N0", "S-5", "D22", "E32"}, Make(0, -5, 22, 32, 0, 0, 5), ""},
      // All six unreadable: reported N, S, D, E, T, A whatever their order.
      {{"Ax", "Tx", "Ex", "Dx", "Sx", "Nx"},
       Make(1, 13, 22, 32, 30, 0, 9),
       Concat({kHead, kN, kS, kD, kE, kT, kA})},
      // Only characters 2 to 81 are the value.
      {{n79, "S13", "D22", "E32"}, Make(5, 13, 22, 32, 0, 0, 9), ""},
      {{n80, "S13", "D22", "E32"}, Make(1, 13, 22, 32, 0, 0, 9), Concat({kHead, kN})},
      {{n1x, "S13", "D22", "E32"}, Make(1, 13, 22, 32, 0, 0, 9), ""},
      {{n300, "S13", "D22", "E32"}, Make(1, 13, 22, 32, 0, 0, 9), Concat({kHead, kN})},
      // SizeWidth for the six orders of name, size and date.
      {{"N10", "S20", "D30", "E99"}, Make(10, 20, 30, 99, 0, 0, 10), ""},
      {{"N10", "D20", "S30", "E99"}, Make(10, 30, 20, 99, 0, 0, 69), ""},
      {{"S10", "N20", "D30", "E99"}, Make(20, 10, 30, 99, 0, 0, 10), ""},
      {{"S10", "D20", "N30", "E99"}, Make(30, 10, 20, 99, 0, 0, 10), ""},
      {{"D10", "N20", "S30", "E99"}, Make(20, 30, 10, 99, 0, 0, 69), ""},
      {{"D10", "S20", "N30", "E99"}, Make(30, 20, 10, 99, 0, 0, 10), ""},
      // A column equal to the size column does not lie right of it.
      {{"N1", "S13", "D13", "E32"}, Make(1, 13, 13, 32, 0, 0, 19), ""},
      {{"N13", "S13", "D22", "E32"}, Make(13, 13, 22, 32, 0, 0, 9), ""},
      // Not rejected: a description column left of the size.
      {{"N1", "D5", "S20", "E10"}, Make(1, 20, 5, 10, 0, 0, -10), ""},
      // A relative Name that begins with an option letter is no option.
      {{"N1", "S13", "D22", "E32", "T0"}, Make(1, 13, 22, 32, 0, 0, 9), "", "NEW.BBS"},
      {{"N1", "S13", "D22", "E32", "T0"}, Make(1, 13, 22, 32, 0, 0, 9), "", "SIZES.BBS"},
      {{"N1", "S13", "D22", "E32", "T0"}, Make(1, 13, 22, 32, 0, 0, 9), "", "DATES.BBS"},
      {{"N1", "S13", "D22", "E32", "T0"}, Make(1, 13, 22, 32, 0, 0, 9), "", "EXTRA.BBS"},
      {{"N1", "S13", "D22", "E32", "T0"}, Make(1, 13, 22, 32, 0, 0, 9), "", "TODAY.BBS"},
      {{"N1", "S13", "D22", "E32", "T0"}, Make(1, 13, 22, 32, 0, 0, 9), "", "ALL.BBS"},
      {{"N1", "S13", "D22", "E32", "T0"}, Make(1, 13, 22, 32, 0, 0, 9), "", "all.bbs"},
      {{"S13", "D22", "E32"}, Make(1, 13, 22, 32, 0, 0, 9), Concat({kHead, kN}), "N5"},
      // The subtraction wraps in 16 bits.
      {{"N$8000", "S-30000", "D30000", "E1"}, Make(-32768, -30000, 30000, 1, 0, 0, -5536), ""},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& option : c.options) label += "[" + option.substr(0, 12) + "]";
    SCOPED_TRACE(c.name + " " + label);
    Settings settings;
    Status status;
    const std::string console = Parse(c.options, &settings, &status, c.name);
    EXPECT_TRUE(status.ok());
    EXPECT_EQ(console, c.console);
    EXPECT_EQ(settings.NamePos, c.expected.NamePos);
    EXPECT_EQ(settings.SizePos, c.expected.SizePos);
    EXPECT_EQ(settings.DatePos, c.expected.DatePos);
    EXPECT_EQ(settings.DescPos, c.expected.DescPos);
    EXPECT_EQ(settings.DaysBack, c.expected.DaysBack);
    EXPECT_EQ(settings.DateType, c.expected.DateType);
    EXPECT_EQ(settings.SizeWidth, c.expected.SizeWidth);
  }
}

// The slips the console passes over, told on standard error: each
// parameter in its order, then A, then T. The settings stay what the
// table above gives.
TEST(ParseOptionsTest, WarnsOfSlipsOnStandardError) {
  constexpr std::string_view kNoA = "Warning: no A option: only entries dated today are listed\n";
  constexpr std::string_view kNegative = "Warning: A is negative: no entry is listed\n";
  constexpr std::string_view kDateType =
      "Warning: T is neither 0 nor 1: dates are read as day/month/year\n";
  const std::string long_word = "x" + std::string(299, 'y');
  struct Case {
    std::vector<std::string> options;
    int16_t days_back;
    std::string warnings;
  };
  const Case cases[] = {
      {{"N1", "S13", "D22", "E32", "A30", "T0"}, 30, ""},
      // Only the low 16 bits of a value count.
      {{"N1", "S13", "D22", "E32", "A99999"},
       -31073,
       Concat({"Warning: option A99999 is read as A-31073\n", kNegative})},
      {{"N1", "S13", "D22", "E32", "A32768"},
       -32768,
       Concat({"Warning: option A32768 is read as A-32768\n", kNegative})},
      {{"N1", "S13", "D22", "E32", "A40000"},
       -25536,
       Concat({"Warning: option A40000 is read as A-25536\n", kNegative})},
      {{"N1", "S13", "D22", "E32", "A65535"},
       -1,
       Concat({"Warning: option A65535 is read as A-1\n", kNegative})},
      {{"N1", "S13", "D22", "E32", "A100000"},
       -31072,
       Concat({"Warning: option A100000 is read as A-31072\n", kNegative})},
      {{"N1", "S13", "D22", "E32", "A65536"}, 0, "Warning: option A65536 is read as A0\n"},
      {{"N1", "S13", "D22", "E32", "A-32769"},
       32767,
       "Warning: option A-32769 is read as A32767\n"},
      {{"N1", "S13", "D22", "E32", "A$FFFF0005"}, 5, "Warning: option A$FFFF0005 is read as A5\n"},
      {{"N65537", "S13", "D22", "E32", "A7"}, 7, "Warning: option N65537 is read as N1\n"},
      {{"n$10000", "S13", "D22", "E32", "A7"}, 7, "Warning: option n$10000 is read as N0\n"},
      {{"N1", "S13", "D22", "E32", "a99999"},
       -31073,
       Concat({"Warning: option a99999 is read as A-31073\n", kNegative})},
      // One line for each parameter.
      {{"N1", "S13", "D22", "E32", "A99999", "A99999"},
       -31073,
       Concat({"Warning: option A99999 is read as A-31073\n",
               "Warning: option A99999 is read as A-31073\n", kNegative})},
      // The edges of 16 bits, and values that cannot be read, say nothing.
      {{"N1", "S13", "D22", "E32", "A32767", "T$7FFF"}, 32767, std::string(kDateType)},
      {{"N1", "S13", "D22", "E32", "A-32768", "N2147483648"}, -32768, std::string(kNegative)},
      // A negative A as it ends: the last A decides, an unreadable one is 30.
      {{"N1", "S13", "D22", "E32", "A-1"}, -1, std::string(kNegative)},
      {{"N1", "S13", "D22", "E32", "A-1", "Ax"}, 30, ""},
      {{"N1", "S13", "D22", "E32", "Ax", "A-1"}, -1, std::string(kNegative)},
      {{"N1", "S13", "D22", "E32", "A"}, 30, ""},
      // No A at all.
      {{"N1", "S13", "D22", "E32", "T0"}, 0, std::string(kNoA)},
      {{}, 0, std::string(kNoA)},
      // Words that are no option: after the parameters, mistyped, a
      // comment, an empty one; control characters as '?', at most 255.
      {{"N1", "S13", "D22", "E32", "A14", "-e"}, 14, "Warning: not an option, ignored: -e\n"},
      {{"N1", "S13", "D22", "E32", "x14"},
       0,
       Concat({"Warning: not an option, ignored: x14\n", kNoA})},
      {{"N1", "S13", "D22", "E32", "A14", "#", "", "\x1b[1m", long_word},
       14,
       Concat({"Warning: not an option, ignored: #\n", "Warning: not an option, ignored: \n",
               "Warning: not an option, ignored: ?[1m\n",
               "Warning: not an option, ignored: " + long_word.substr(0, 255) + "\n"})},
      // The date order.
      {{"N1", "S13", "D22", "E32", "A14", "T2"}, 14, std::string(kDateType)},
      {{"N1", "S13", "D22", "E32", "A14", "t-1"}, 14, std::string(kDateType)},
      {{"N1", "S13", "D22", "E32", "A14", "T2", "T1"}, 14, ""},
      {{"N1", "S13", "D22", "E32", "A14", "Tx"}, 14, ""},
      {{"N1", "S13", "D22", "E32", "A14", "T65537"}, 14, "Warning: option T65537 is read as T1\n"},
      // All in their order: the parameters', then A's, then T's.
      {{"x14", "N1", "S13", "D22", "E32", "A99999", "T2", "#"},
       -31073,
       Concat({"Warning: not an option, ignored: x14\n",
               "Warning: option A99999 is read as A-31073\n",
               "Warning: not an option, ignored: #\n", kNegative, kDateType})},
      {{"T2", "X"}, 0, Concat({"Warning: not an option, ignored: X\n", kNoA, kDateType})},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& option : c.options) label += "[" + option.substr(0, 12) + "]";
    SCOPED_TRACE(label);
    Settings settings;
    Status status;
    std::string warnings;
    Parse(c.options, &settings, &status, "NEWFILES.BBS", &warnings);
    EXPECT_TRUE(status.ok());
    EXPECT_EQ(warnings, c.warnings);
    EXPECT_EQ(settings.DaysBack, c.days_back);
  }
}

TEST(ParseOptionsTest, SizeWidthOverEveryOrderOfTheColumns) {
  // The size field reaches to the nearest of the name and date columns that
  // lies strictly right of it, else to the description (E99). The gaps
  // 10 -> 25 -> 45 differ, so the width tells which column ends the field.
  struct Case {
    int16_t name;
    int16_t size;
    int16_t date;
    int16_t width;
  };
  const Case cases[] = {
      // The six strict orders.
      {10, 25, 45, 20},  // name, size, date: the date
      {10, 45, 25, 54},  // name, date, size: the description
      {25, 10, 45, 15},  // size, name, date: the name
      {45, 10, 25, 15},  // size, date, name: the date
      {25, 45, 10, 54},  // date, name, size: the description
      {45, 25, 10, 20},  // date, size, name: the name
      // Ties with the size column: an equal column does not lie right of it.
      {10, 25, 25, 74},  // name, size = date
      {45, 25, 25, 20},  // size = date, name
      {25, 25, 45, 20},  // name = size, date
      {25, 25, 10, 74},  // date, name = size
      {25, 25, 25, 74},  // name = size = date
      // Name and date in the same column.
      {25, 10, 25, 15},  // size, name = date
      {10, 25, 10, 74},  // name = date, size
      // Nearness is by column, not by the wrapped width: the nearer column
      // (32000 away) ends the field, though the farther one's width wraps
      // to -5536, the smaller number.
      {2000, -30000, 30000, 32000},
      {30000, -30000, 2000, 32000},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> options = {"N" + std::to_string(c.name),
                                              "S" + std::to_string(c.size),
                                              "D" + std::to_string(c.date), "E99"};
    SCOPED_TRACE(options[0] + " " + options[1] + " " + options[2]);
    Settings settings;
    Status status;
    EXPECT_EQ(Parse(options, &settings, &status), "");
    EXPECT_TRUE(status.ok());
    EXPECT_EQ(settings.SizeWidth, c.width);
  }
}

TEST(ParseOptionsTest, StopsAtFailedConsoleWrite) {
  const std::vector<std::string_view> parameters = {"/",  "*",  "L",  "Nx", "Sx",
                                                    "Dx", "Ex", "Tx", "Ax"};
  const std::string all = Concat({kHead, kN, kS, kD, kE, kT, kA});
  ExpectStopsAtEveryFailedWrite(all, [&](Console& console) {
    Settings settings;
    FakeEnv env;
    Report report(env);
    return ParseOptions(parameters, console, report, &settings);
  });

  // A pending Ctrl-Break ends it at its first line.
  MemoryConsoleDevice device(false);
  ManualBreakFlag break_flag;
  break_flag.pending = true;
  Console console(device, break_flag);
  Settings settings;
  FakeEnv env;
  Report report(env);
  EXPECT_EQ(ParseOptions(parameters, console, report, &settings), Status::Break());
  EXPECT_EQ(device.output, "^C\n");

  // Standard error has told of every slip before the console's first line.
  const std::vector<std::string_view> slips = {"/",   "*",   "L",   "Nx", "S13",
                                               "D22", "E32", "A-1", "T2", "#"};
  ExpectStopsAtEveryFailedWrite(Concat({kHead, kN}), [&](Console& failing) {
    Settings s;
    FakeEnv warnings;
    Report to(warnings);
    Status status = ParseOptions(slips, failing, to, &s);
    EXPECT_EQ(warnings.standard_error,
              "Warning: not an option, ignored: #\n"
              "Warning: A is negative: no entry is listed\n"
              "Warning: T is neither 0 nor 1: dates are read as day/month/year\n");
    return status;
  });
}

}  // namespace
}  // namespace veldrix
