// A plain model of a list run, for the fuzz targets to check the program
// against: the description files read line by line, the dates turned into
// day numbers, the entries chosen and laid out in the list, and the
// console trace, each written as directly as the rules of the formats
// read. Nothing here is kept for speed: no buffers, no caches, no fast
// paths, and nothing is shared with the program's own code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veldrix::model {

/// The settings of a run: the four columns, the day window and the date
/// order, as the command line gives them.
struct Columns {
  int16_t name = 1;
  int16_t size = 13;
  int16_t date = 22;
  int16_t desc = 32;
  int16_t days_back = 0;
  int16_t date_type = 0;
};

/// How many characters the size field takes, by the order of the name,
/// size and date columns.
int16_t SizeWidth(const Columns& columns);

/// The clock of a run: its k-th reading (from 0) lies k x `step` seconds
/// after noon of the local date `year`-`month`-`day`.
struct ClockPlan {
  int year = 1994;
  int month = 5;
  int day = 5;
  int64_t step = 0;
};

/// What a run writes: the list after its header, and the console lines of
/// the reading (date trace lines and faulty-line reports), each ending in
/// a line feed, the bytes as they stand.
struct Output {
  std::string list;
  std::string console;
};

/// Reads `files` one after the other as one run does, then writes out the
/// description text still waiting.
Output ListRun(const Columns& columns, const ClockPlan& clock,
               const std::vector<std::string>& files);

/// A number in the syntax of the command line and the size field: blanks,
/// a sign, decimal digits or `$` and hexadecimal digits, blanks; nothing
/// when the text is not one.
std::optional<int32_t> ReadNumber(std::string_view text);

/// The day number of a date text read in the order of `date_type`.
int32_t DateTextDayNumber(std::string_view date, int16_t date_type);

/// The day number of day, month and two-digit year.
int32_t DayNumber(int32_t day, int32_t month, int32_t yy);

/// Whether a file name matches a wildcard pattern (`?`, `*`, other
/// characters themselves, ASCII letters in either case), part by part at
/// the last dot. A pattern holding '/' or `separator` matches nothing.
bool MaskMatches(std::string_view name, std::string_view pattern, char separator);

}  // namespace veldrix::model
