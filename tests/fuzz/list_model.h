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
/// a line feed: redirected the bytes as they stand, on a terminal the
/// bytes that come from the files as their glyphs (Glyphs).
struct Output {
  std::string list;
  std::string console;
  /// For each description file read, in order: '1' when it had entry lines
  /// and none of their dates read as three numbers, else '0'.
  std::string no_date;
};

/// Reads `files` one after the other as one run does, then writes out the
/// description text still waiting.
Output ListRun(const Columns& columns, const ClockPlan& clock,
               const std::vector<std::string>& files, bool terminal = false);

/// The reading of one run, a description file at a time, for a model of
/// the walk to put its own lines between the files.
class Reading {
 public:
  /// The clock is read once here, for today.
  Reading(const Columns& columns, const ClockPlan& clock, bool terminal);
  ~Reading();
  Reading(const Reading&) = delete;
  Reading& operator=(const Reading&) = delete;

  /// Reads `file`, unless it is a list (IsList): then nothing of it is
  /// read, and false.
  bool ReadFile(std::string_view file);
  /// Whether the file read last had entry lines and none of their dates
  /// read as three numbers.
  bool NoDateRead() const;
  /// The console lines written since the last call.
  std::string TakeConsole();
  /// Writes out the text still waiting: the list after its header, and the
  /// console lines not yet taken.
  Output Finish();

 private:
  class Run;
  Run* run_;
};

/// The list's three header lines, without their line ends.
extern const std::string_view kListHeader[3];

/// Whether a file begins as a list: its first two lines (as a description
/// file's lines are read) are the first two header lines.
bool IsList(std::string_view file);

/// The UTF-8 text of the code page 437 glyph of `byte` (byte 0: a blank).
std::string Glyph(unsigned char byte);

/// `bytes` as a terminal shows bytes from outside the program: every byte
/// below 0x20 or from 0x7F on as its glyph, the others as they stand.
std::string Glyphs(std::string_view bytes);

/// The day number of the clock's `k`-th reading (from 0).
int32_t ReadingDayNumber(const ClockPlan& clock, int64_t k);

/// The number of days of `month` (1 to 12) of `year`.
int DaysInMonth(int year, int month);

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
