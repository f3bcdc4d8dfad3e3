#include "list_model.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veldrix::model {
namespace {

// ---- Texts ---------------------------------------------------------------

constexpr std::size_t kMaxText = 255;

// At most 255 characters of `text`, as every joined text keeps.
std::string Cut255(std::string text) {
  if (text.size() > kMaxText) text.resize(kMaxText);
  return text;
}

// The part of `s` from position `p` (from 1) for `n` characters: a p of 0
// or less counts as 1, a p past the end gives nothing, a negative n counts
// as 0.
std::string Copy(std::string_view s, int p, int n) {
  if (p <= 0) p = 1;
  if (p > static_cast<int>(s.size())) return "";
  if (n < 0) n = 0;
  const auto start = static_cast<std::size_t>(p - 1);
  const std::size_t count = std::min(static_cast<std::size_t>(n), s.size() - start);
  return std::string(s.substr(start, count));
}

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

int16_t Low16(int32_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value)); }

// A number right-aligned with blanks in `width` characters, or whole.
std::string RightAligned(int64_t value, std::size_t width) {
  std::string digits = std::to_string(value);
  if (digits.size() < width) digits.insert(0, width - digits.size(), ' ');
  return digits;
}

// ---- The calendar of the clock -------------------------------------------

bool LeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

struct Date {
  int year;
  int month;
  int day;
};

Date NextDay(Date d) {
  if (++d.day > DaysInMonth(d.year, d.month)) {
    d.day = 1;
    if (++d.month > 12) {
      d.month = 1;
      ++d.year;
    }
  }
  return d;
}

Date PreviousDay(Date d) {
  if (--d.day < 1) {
    if (--d.month < 1) {
      d.month = 12;
      --d.year;
    }
    d.day = DaysInMonth(d.year, d.month);
  }
  return d;
}

// The clock of a run, read one reading after the other: the date of each
// reading found by walking day by day from the date of the last one.
class Clock {
 public:
  explicit Clock(const ClockPlan& plan) : plan_(plan), date_{plan.year, plan.month, plan.day} {}

  // The day number of the date at the next reading.
  int32_t TodayNumber() {
    const int64_t seconds = 12 * 3600 + readings_ * plan_.step;  // from the first midnight
    ++readings_;
    // Whole days since the first midnight, rounded down.
    int64_t days = seconds / 86400;
    if (seconds % 86400 < 0) --days;
    for (; days_ < days; ++days_) date_ = NextDay(date_);
    for (; days_ > days; --days_) date_ = PreviousDay(date_);
    return DayNumber(date_.day, date_.month, date_.year % 100);
  }

 private:
  ClockPlan plan_;
  int64_t readings_ = 0;
  int64_t days_ = 0;  // days from the first date to date_
  Date date_;
};

// ---- Code page 437 -------------------------------------------------------

// The glyphs of the PC character set as Unicode code points: the symbols
// of the control bytes, ASCII, the house symbol, then the accented
// letters, box drawing, Greek and mathematical signs of the upper half.
constexpr char32_t kCodePage437[256] = {
    // 0x00: a blank stands for byte 0.
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  //
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  //
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  //
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  //
    // 0x20 to 0x7E: ASCII.
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E,
    // 0x7F: the house.
    0x2302,
    // 0x80: accented letters and currency.
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  //
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  //
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  //
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    // 0xB0: shades and box drawing.
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  //
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  //
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  //
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    // 0xE0: Greek letters and mathematical signs.
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  //
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  //
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

// A code point below U+10000 in UTF-8, a byte at a time.
std::string Utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return out;
}

// ---- The list run --------------------------------------------------------

constexpr std::string_view kContinuationPrefix = "                               | ";
constexpr std::size_t kPieceWidth = 46;
constexpr std::size_t kLineLength = 80;

// The first characters of entry lines.
constexpr std::string_view kEntryCharacters =
    "!#$%'()0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ^_`abcdefghijklmnopqrstuvwxyz~";

struct Entry {
  std::string name;
  int32_t size = 0;
  std::string date;
  std::string description;
};

// The lines of a description file: it ends at its first Ctrl-Z; a line
// ends at a carriage return, a line feed, or the two together; the last
// line needs no line end. Only the first 80 characters of a line count.
std::vector<std::string> Lines(std::string_view file) {
  file = file.substr(0, file.find('\x1a'));
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < file.size()) {
    std::size_t end = i;
    while (end < file.size() && file[end] != '\r' && file[end] != '\n') ++end;
    lines.emplace_back(file.substr(i, std::min(end - i, kLineLength)));
    if (end + 1 < file.size() && file[end] == '\r' && file[end + 1] == '\n') ++end;
    i = end + 1;
  }
  return lines;
}

}  // namespace

class Reading::Run {
 public:
  Run(const Columns& columns, const ClockPlan& clock, bool terminal)
      : columns_(columns), size_width_(SizeWidth(columns)), clock_(clock), terminal_(terminal) {
    today_ = clock_.TodayNumber();
  }

  bool ReadFile(std::string_view file) {
    no_date_ = false;
    if (IsList(file)) return false;
    int64_t entry_lines = 0;
    int64_t dated = 0;
    int64_t line_number = 0;
    bool have_entry = false;
    Entry current;
    for (const std::string& line : Lines(file)) {
      ++line_number;
      if (line.empty()) {
        previous_.name.clear();
        continue;
      }
      // The first DescPos - 10 characters must be (DescPos - 10) mod 256
      // blanks.
      const int16_t k = Low16(columns_.desc - 10);
      const std::string head = Copy(line, 1, k);
      const bool blank_led = head == std::string(static_cast<uint8_t>(k), ' ');
      if (blank_led && !previous_.name.empty()) {
        // A continuation, when this file has an entry of its own to
        // continue; else a comment.
        if (have_entry) {
          current.description = Copy(line, columns_.desc, 80);
          ListEntry(current);
        }
        continue;
      }
      if (kEntryCharacters.find(line[0]) == std::string_view::npos) continue;  // a comment
      const std::optional<int32_t> size = ReadNumber(Copy(line, columns_.size, size_width_));
      if (!size) {
        console_ += "Possible error handling line " + std::to_string(line_number) + "\n" +
                    Outside(line) + "\nLine handled as comment\n";
        continue;
      }
      current = {Copy(line, columns_.name, 12), *size, Copy(line, columns_.date, 8),
                 Copy(line, columns_.desc, 80)};
      have_entry = true;
      ++entry_lines;
      if (DateFieldsRead(current.date)) ++dated;
      ListEntry(current);
    }
    no_date_ = entry_lines > 0 && dated == 0;
    return true;
  }

  bool NoDateRead() const { return no_date_; }

  std::string TakeConsole() {
    std::string taken;
    taken.swap(console_);
    return taken;
  }

  Output Finish() {
    while (!pending_.empty()) WriteContinuation();
    return {list_, console_, {}};
  }

 private:
  // Whether the three fields of a date text, at 1, 4 and 7, are numbers.
  static bool DateFieldsRead(const std::string& date) {
    return ReadNumber(Copy(date, 1, 2)) && ReadNumber(Copy(date, 4, 2)) &&
           ReadNumber(Copy(date, 7, 2));
  }

  int32_t DateNumber(const std::string& date) {
    const int32_t n = DateTextDayNumber(date, columns_.date_type);
    const int32_t now = clock_.TodayNumber();
    console_ += Outside(date) + "=>" + std::to_string(n) + "(" +
                std::to_string(int64_t{today_} - n) + ")," + std::to_string(today_) + "," +
                std::to_string(now) + "\n";
    return n;
  }

  void ListEntry(const Entry& entry) {
    for (;;) {
      int64_t age = int64_t{today_} - DateNumber(entry.date);
      if (age < 0) age = -age;
      if (age > columns_.days_back) break;  // too old (or too far ahead)
      if (entry.name == previous_.name) {
        pending_ = Cut255(pending_ + entry.description);
        WriteContinuation();
        break;
      }
      if (!pending_.empty()) {
        WriteContinuation();
        continue;  // the same entry again
      }
      pending_ = entry.description;
      list_ += entry.name + " " + RightAligned(entry.size, 8) + "  " + entry.date + "  " +
               TakePiece() + "\r\n";
      break;
    }
    previous_ = entry;
  }

  // Bytes from the files, as the console shows them.
  std::string Outside(std::string_view bytes) const {
    return terminal_ ? Glyphs(bytes) : std::string(bytes);
  }

  void WriteContinuation() { list_ += std::string(kContinuationPrefix) + TakePiece() + "\r\n"; }

  // The next piece of at most 46 characters of the waiting text, cut at its
  // last blank in positions 2 to 46.
  std::string TakePiece() {
    if (pending_.size() < kPieceWidth) {
      std::string piece = pending_;
      pending_.clear();
      return piece;
    }
    std::size_t i = kPieceWidth;
    while (pending_[i - 1] != ' ' && i > 1) --i;
    std::string piece;
    std::string rest;
    if (i == 1) {
      piece = pending_.substr(0, kPieceWidth);
      rest = pending_.substr(kPieceWidth);
    } else {
      piece = pending_.substr(0, i - 1);
      rest = pending_.substr(i);
    }
    pending_ = Cut255(TrimRight(rest) + " ");
    return piece;
  }

  Columns columns_;
  int16_t size_width_;
  Clock clock_;
  bool terminal_;
  int32_t today_ = 0;
  Entry previous_;
  std::string pending_;
  std::string list_;
  std::string console_;
  bool no_date_ = false;
};

int16_t SizeWidth(const Columns& c) {
  // The order of the columns as a code of three comparisons, and the
  // column that ends the size field in each order.
  const int code = 4 * (c.date < c.name) + 2 * (c.size < c.name) + (c.size < c.date);
  int16_t end = c.desc;
  switch (code) {
    case 0:  // name, date, size
    case 4:  // date, name, size
      end = c.desc;
      break;
    case 1:  // name, size, date
    case 7:  // size, date, name
      end = c.date;
      break;
    case 3:  // size, name, date
    case 6:  // date, size, name
      end = c.name;
      break;
    default:
      break;  // no order gives 2 or 5
  }
  return Low16(end - c.size);
}

Reading::Reading(const Columns& columns, const ClockPlan& clock, bool terminal)
    : run_(new Run(columns, clock, terminal)) {}

Reading::~Reading() { delete run_; }

bool Reading::ReadFile(std::string_view file) { return run_->ReadFile(file); }

bool Reading::NoDateRead() const { return run_->NoDateRead(); }

std::string Reading::TakeConsole() { return run_->TakeConsole(); }

Output Reading::Finish() { return run_->Finish(); }

Output ListRun(const Columns& columns, const ClockPlan& clock,
               const std::vector<std::string>& files, bool terminal) {
  Reading reading(columns, clock, terminal);
  std::string no_date;
  for (const std::string& file : files) {
    reading.ReadFile(file);
    no_date.push_back(reading.NoDateRead() ? '1' : '0');
  }
  Output output = reading.Finish();
  output.no_date = no_date;
  return output;
}

const std::string_view kListHeader[3] = {
    "  FileName     Size      Date    Description of File Contents",
    "============ ========  ========  ============================================",
    "@X0B This file was created using \"VELDRIX\" by Brelloq",
};

bool IsList(std::string_view file) {
  const std::vector<std::string> lines = Lines(file);
  return lines.size() >= 2 && lines[0] == kListHeader[0] && lines[1] == kListHeader[1];
}

std::string Glyph(unsigned char byte) { return Utf8(kCodePage437[byte]); }

std::string Glyphs(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F) {
      out += Glyph(byte);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

int32_t ReadingDayNumber(const ClockPlan& plan, int64_t k) {
  Clock clock(plan);
  for (int64_t i = 0; i < k; ++i) clock.TodayNumber();
  return clock.TodayNumber();
}

int DaysInMonth(int year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return kDays[month - 1] + (month == 2 && LeapYear(year) ? 1 : 0);
}

std::optional<int32_t> ReadNumber(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const bool hex = !text.empty() && text.front() == '$';
  if (hex) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  const std::string_view digits = hex ? "0123456789ABCDEFabcdef" : "0123456789";
  if (text.find_first_not_of(digits) != std::string_view::npos) return std::nullopt;
  while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
  if (text.size() > (hex ? 8u : 10u)) return std::nullopt;
  int64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value, hex ? 16 : 10);
  if (hex) {
    // 32 bits in two's complement, then the sign.
    const auto bits = static_cast<uint32_t>(value);
    return static_cast<int32_t>(negative ? 0u - bits : bits);
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

int32_t DateTextDayNumber(std::string_view date, int16_t date_type) {
  // Three fields of two characters at positions 1, 4 and 7; the
  // separators between them are not looked at. A field that is no number
  // counts as 0.
  const auto field = [&](int position) {
    return Low16(ReadNumber(Copy(date, position, 2)).value_or(0));
  };
  const int32_t first = field(1);
  const int32_t second = field(4);
  const int32_t yy = field(7);
  if (date_type == 1) return DayNumber(second, first, yy);  // month/day/year
  return DayNumber(first, second, yy);                      // day/month/year
}

int32_t DayNumber(int32_t day, int32_t month, int32_t yy) {
  // Days of a common year before the first of each month, 1 to 13.
  constexpr int32_t kMonthStart[14] = {0,   0,   31,  59,  90,  120, 151,
                                       181, 212, 243, 273, 304, 334, 365};
  if (month > 2 && yy % 4 == 0) day += 1;
  const auto years = static_cast<int32_t>(std::llround(yy * 365.25));  // halves away from 0
  const int32_t before = month >= 1 && month <= 13 ? kMonthStart[month] : 0;
  return years + before + day;
}

namespace {

bool SameLetter(char a, char b) {
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  return upper(a) == upper(b);
}

// One part of a name against one part of a pattern, a character at a time.
bool PartMatches(std::string_view name, std::string_view pattern) {
  if (pattern.empty()) return name.empty();
  if (pattern[0] == '*') return true;  // the rest of the part, whatever follows
  if (pattern[0] == '?') {
    // One character, or nothing where the name's part has ended.
    return PartMatches(name.empty() ? name : name.substr(1), pattern.substr(1));
  }
  return !name.empty() && SameLetter(name[0], pattern[0]) &&
         PartMatches(name.substr(1), pattern.substr(1));
}

}  // namespace

bool MaskMatches(std::string_view name, std::string_view pattern, char separator) {
  if (pattern.find('/') != std::string_view::npos ||
      pattern.find(separator) != std::string_view::npos) {
    return false;
  }
  const std::size_t name_dot = name.rfind('.');
  const std::size_t pattern_dot = pattern.rfind('.');
  if (pattern_dot == std::string_view::npos && name_dot != std::string_view::npos) return false;
  const std::string_view name_base = name.substr(0, name_dot);
  const std::string_view name_extension =
      name_dot == std::string_view::npos ? std::string_view() : name.substr(name_dot + 1);
  const std::string_view pattern_base = pattern.substr(0, pattern_dot);
  const std::string_view pattern_extension =
      pattern_dot == std::string_view::npos ? std::string_view() : pattern.substr(pattern_dot + 1);
  return PartMatches(name_base, pattern_base) && PartMatches(name_extension, pattern_extension);
}

}  // namespace veldrix::model
