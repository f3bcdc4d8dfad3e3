#include "scan/description_reader.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "dates/day_number.h"
#include "list/list_file.h"
#include "list/list_writer.h"
#include "support/description_lines.h"
#include "support/fake_env.h"
#include "support/fault_env.h"
#include "support/list_rig.h"
#include "support/status_equal.h"

namespace veldrix {
namespace {

using testing::Call;
using testing::Concat;
using testing::Cont;
using testing::DefaultsWith;
using testing::FaultSequentialFile;
using testing::kDefaults;
using testing::Line;
using testing::Listed;
using testing::MemorySequentialFile;
using testing::Pad;
using testing::Piece;
using testing::SplitLines;

constexpr std::size_t kWholeFile = 1 << 16;

// The PCBoard layout: name at 1, size at 13 (11 wide), date at 24,
// description at 34; every entry listed, as in kDefaults.
constexpr Settings kPcboard{.NamePos = 1,
                            .SizePos = 13,
                            .DatePos = 24,
                            .DescPos = 34,
                            .DaysBack = 32767,
                            .DateType = 0,
                            .SizeWidth = 11};
// Description from column 10: name 1-12, size 20-28, date 30-37.
constexpr Settings kDesc10{1, 20, 30, 10, 32767, 0, 9};

std::string Blanks(std::size_t n) { return std::string(n, ' '); }

std::string Join(const std::vector<std::string>& lines, std::string_view line_end) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i != 0) out += line_end;
    out += lines[i];
  }
  return out;
}

// A reader with a real list writer over an in-memory list and console.
struct ReaderWithMemoryList : testing::ListRig {
  explicit ReaderWithMemoryList(const Settings& s = kDefaults)
      : ListRig(Options(s)), reader(settings, console, list) {}
  static testing::ListRigOptions Options(const Settings& s) {
    testing::ListRigOptions options;
    options.settings = s;
    return options;
  }

  Status Read(std::string data, std::size_t chunk = kWholeFile) {
    MemorySequentialFile cd_file(std::move(data), chunk);
    return reader.ReadCDFile(cd_file);
  }

  // The faulty-line reports on the console, three lines each; the date
  // trace lines of the list writer are left out.
  std::vector<std::string> Reports() {
    EXPECT_TRUE(console.Flush().ok());
    const std::vector<std::string> lines = SplitLines(device.output, "\n");
    std::vector<std::string> reports;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].rfind("Possible error handling line ", 0) != 0) continue;
      for (std::size_t j = i; j < i + 3 && j < lines.size(); ++j) reports.push_back(lines[j]);
      i += 2;
    }
    return reports;
  }

  DescriptionReader reader;
};

std::vector<std::string> Report(int line_number, const std::string& line) {
  return {"Possible error handling line " + std::to_string(line_number), line,
          "Line handled as comment"};
}

// The lines a LineSource hands out, read in pieces of `chunk` bytes.
std::vector<std::string> SourceLines(const std::string& data, std::size_t chunk) {
  MemorySequentialFile file(data, chunk);
  std::vector<char> buffer(LineSource::kBufferSize);
  LineSource source(file, buffer.data());
  std::vector<std::string> lines;
  // Every line but the last takes at least its line end: more lines than
  // bytes and one means the source no longer moves on.
  while (lines.size() <= data.size()) {
    std::string_view line;
    bool at_end = false;
    const Status status = source.Next(&line, &at_end);
    if (!status.ok()) {
      ADD_FAILURE() << "Next failed after " << lines.size() << " lines";
      return lines;
    }
    if (at_end) return lines;
    lines.emplace_back(line);
  }
  ADD_FAILURE() << "more lines than bytes: the source does not reach the end";
  return lines;
}

// Every line end found at every place a line can end, within the runs of
// bytes the search looks at together and across reads.
TEST(LineSourceTest, LineEndsAtEveryLength) {
  for (std::size_t length = 0; length <= 100; ++length) {
    const std::string text(length, 'a');
    const std::string kept = text.substr(0, 80);
    for (std::string_view line_end : {"\r", "\n", "\r\n", "\x1a", "\r\n\n", "\n\n"}) {
      const std::string data = text + std::string(line_end) + "b";
      std::vector<std::string> expected;
      if (line_end == "\x1a") {
        // Ctrl-Z ends the file; the line before it counts unless it is empty.
        if (length > 0) expected = {kept};
      } else if (line_end == "\r\n\n" || line_end == "\n\n") {
        // A line feed after a whole CR LF, or after a line feed, ends an
        // empty line.
        expected = {kept, "", "b"};
      } else {
        expected = {kept, "b"};
      }
      for (std::size_t chunk : {kWholeFile, std::size_t{1}, std::size_t{7}, std::size_t{16},
                                std::size_t{17}, length + 1}) {
        EXPECT_EQ(SourceLines(data, chunk), expected)
            << "length " << length << ", line end " << static_cast<int>(line_end.back())
            << ", reads of " << chunk;
      }
    }
  }
}

// The search the reader uses (16 bytes at a time where the compiler has
// vectors) and the byte loop find the same line end: for every length of
// text up to 100, every kind of line end at every position, and none. The
// other bytes include those that differ from a line end by one bit.
TEST(FindLineEndTest, VectorPathAndByteLoopAgree) {
  constexpr char kOthers[] = {'a',    '\x0c', '\x0e', '\x0b', '\x1b', '\x1e', '\x8d',
                              '\x8a', '\x9a', '\x2d', '\x5a', '\xff', '\0',   ' '};
  for (std::size_t length = 0; length <= 100; ++length) {
    std::string text(length, 'a');
    for (std::size_t i = 0; i < length; ++i) text[i] = kOthers[(i * 5 + length) % sizeof kOthers];
    // Every text is also read from an odd start, out of the 16-byte rhythm.
    for (std::size_t start : {std::size_t{0}, std::size_t{1}}) {
      const std::string data = std::string(start, 'a') + text;
      const char* const begin = data.data() + start;
      const char* const end = data.data() + data.size();
      ASSERT_EQ(FindLineEnd(begin, end), end) << "no line end, length " << length;
      ASSERT_EQ(FindLineEndPortable(begin, end), end) << "no line end, length " << length;
      for (char line_end : {'\r', '\n', '\x1a'}) {
        for (std::size_t at = 0; at < length; ++at) {
          std::string marked = data;
          marked[start + at] = line_end;
          // A second line end later on must not be the one found.
          if (at + 3 < length) marked[start + at + 3] = '\r';
          const char* const b = marked.data() + start;
          const char* const e = marked.data() + marked.size();
          ASSERT_EQ(FindLineEnd(b, e), b + at)
              << "length " << length << ", line end " << int{line_end} << " at " << at;
          ASSERT_EQ(FindLineEndPortable(b, e), b + at)
              << "length " << length << ", line end " << int{line_end} << " at " << at;
        }
      }
    }
  }
}

// A faulty line leaves the entry as it was: here, as an earlier line left it.
TEST(SplitFieldsTest, Table) {
  struct Case {
    const char* what;
    Settings settings;
    std::string line;
    std::string name;
    int32_t size;
    bool failed;
    std::string date;
    std::string description;
  };
  const std::string earlier_name = "EARLIER.ZIP ";
  const std::string earlier_date = "02/02/02";
  const std::string earlier_description = "earlier";
  const Case cases[] = {
      {"default layout, name keeps its blanks", kDefaults, Line("FOO.ZIP", "12345", "Sample"),
       "FOO.ZIP     ", 12345, false, "01/05/94", "Sample"},
      {"description runs to the end of the line", kDefaults,
       Line("A", "1", std::string(49, 'd'), "xx/yy/zz"), Pad("A", 12), 1, false, "xx/yy/zz",
       std::string(49, 'd')},
      {"minus five", kDefaults, Line("NEG.ZIP", "-5", "x"), Pad("NEG.ZIP", 12), -5, false,
       "01/05/94", "x"},
      {"hexadecimal size", kDefaults, Line("HEX.ZIP", "$1F", "x"), Pad("HEX.ZIP", 12), 31, false,
       "01/05/94", "x"},
      {"thousands separator", kDefaults, Line("BIG.ZIP", "1,234", "x"), earlier_name, 99, true,
       earlier_date, earlier_description},
      {"blank size", kDefaults, Line("NIL.ZIP", "", "x"), earlier_name, 99, true, earlier_date,
       earlier_description},
      {"line ends inside the name", kDefaults, "SHORT", earlier_name, 99, true, earlier_date,
       earlier_description},
      {"line ends inside the size", kDefaults, "SHORT.ZIP     42", "SHORT.ZIP   ", 42, false, "",
       ""},
      {"size width 0", DefaultsWith(&Settings::SizeWidth, 0), Line("FOO.ZIP", "12345", "x"),
       earlier_name, 99, true, earlier_date, earlier_description},
      {"name column 0 counts as 1", DefaultsWith(&Settings::NamePos, 0), Line("FOO.ZIP", "7", "x"),
       Pad("FOO.ZIP", 12), 7, false, "01/05/94", "x"},
      {"name beyond the line", DefaultsWith(&Settings::NamePos, 90), Line("FOO.ZIP", "7", "x"), "",
       7, false, "01/05/94", "x"},
      {"PCBoard columns", kPcboard, "FOO.ZIP         12345  05-01-94  Sample archive",
       "FOO.ZIP     ", 12345, false, "05-01-94", "Sample archive"},
  };
  for (const Case& c : cases) {
    FileEntry entry;
    entry.Name = earlier_name;
    entry.Size = 99;
    entry.Date = earlier_date;
    entry.Description = earlier_description;
    EXPECT_EQ(SplitFields(BoundedText<kLineCapacity>(c.line).view(), c.settings, &entry), !c.failed)
        << c.what;
    EXPECT_EQ(entry.Name.view(), c.name) << c.what;
    EXPECT_EQ(entry.Size, c.size) << c.what;
    EXPECT_EQ(entry.Date.view(), c.date) << c.what;
    EXPECT_EQ(entry.Description.view(), c.description) << c.what;
  }
}

TEST(ReadCDFileTest, KindsOfLine) {
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::string> list;
    std::vector<std::string> reports;
    Settings settings = kDefaults;
  };
  const std::string foo = Line("FOO.ZIP", "12345", "Sample archive");
  const std::string foo_listed = Listed("FOO.ZIP", "12345", "Sample archive");
  const std::string bar = Line("BAR.ZIP", "7", "Second");
  const std::string bar_listed = Listed("BAR.ZIP", "7", "Second");
  const std::string bad_size = Line("BAD.ZIP", "1,234", "Thousands");
  const std::string blank_size = Line("NIL.ZIP", "", "No size");
  // 100 characters: an entry padded with blanks to column 80, then text
  // that must not come out as a line of its own.
  const std::string long_entry = Pad(Line("LONG.ZIP", "5", "Long"), 80) + Line("X", "1", "x");
  const std::string long_faulty = Pad(Line("LONGBAD.ZIP", "", "Faulty"), 80) + std::string(20, 'y');
  const std::string skipped_ctrl_z = Pad(foo, 90) + "\x1a" + "tail";
  const std::string e10 = "FOO.ZIP  first            12 01/05/94";
  const std::string b10 = "BAR.ZIP  second           34 01/05/94";
  const Settings desc9{1, 13, 22, 9, 32767, 0, 9};

  const Case cases[] = {
      {"empty file", "", {}, {}},
      {"Ctrl-Z first", "\x1a" + foo + "\r\n", {}, {}},
      {"Ctrl-Z inside a line ends the file",
       foo + "\r\n" + Line("BAR.ZIP", "7", "Sec") + "\x1a" + "ond\r\n" + foo,
       {foo_listed, Listed("BAR.ZIP", "7", "Sec")},
       {}},
      {"Ctrl-Z in the skipped tail of a long line ends the file",
       skipped_ctrl_z + "\r\n" + bar,
       {Listed("FOO.ZIP", "12345", "Sample archive" + Blanks(31))},
       {}},
      {"last line without a line end", foo, {foo_listed}, {}},
      {"line end after the last line", foo + "\r\n", {foo_listed}, {}},
      {"100 characters: the first 80 count",
       long_entry + "\r\n" + Cont("more"),
       {Listed("LONG.ZIP", "5", "Long" + Blanks(41)), Piece(" more")},
       {}},
      {"faulty 100-character line reports 80 characters",
       long_faulty + "\r\n" + bar,
       {bar_listed},
       Report(1, long_faulty.substr(0, 80))},
      {"continuation", foo + "\r\n" + Cont("and more"), {foo_listed, Piece("and more")}, {}},
      {"continuation needs 22 blanks",
       foo + "\r\n" + Blanks(21) + "x" + Blanks(9) + "and more",
       {foo_listed},
       {}},
      {"columns 23 to 31 are not looked at",
       foo + "\r\n" + Blanks(22) + "|||||||||and more",
       {foo_listed, Piece("and more")},
       {}},
      {"blank lines after an entry: continuation or comment by length",
       Join({foo, Blanks(21), Blanks(22), Blanks(40), Cont("after")}, "\r\n"),
       {foo_listed, Piece(""), Piece(Blanks(9)), Piece("after")},
       {}},
      {"comment lines between an entry and its continuation",
       Join({foo, "; a comment", "-----", Cont("more")}, "\r\n"),
       {foo_listed, Piece("more")},
       {}},
      {"an empty line ends the continuations",
       Join({foo, Cont("one"), "", Cont("two"), bar, Cont("three")}, "\r\n"),
       {foo_listed, Piece("one"), bar_listed, Piece("three")},
       {}},
      {"LF CR is two line ends with an empty line between",
       foo + "\n\r" + Cont("more"),
       {foo_listed},
       {}},
      {"CR CR LF is two line ends with an empty line between",
       foo + "\r\r\n" + Cont("more"),
       {foo_listed},
       {}},
      {"CR LF LF is two line ends with an empty line between",
       bar + "\r\n\n" + Cont("more"),
       {bar_listed},
       {}},
      {"faulty size 1,234: reported, then like a comment",
       Join({foo, bad_size, Cont("more")}, "\r\n"),
       {foo_listed, Piece("more")},
       Report(2, bad_size)},
      {"faulty blank size after a comment and an empty line at the top",
       Join({"; comment", "", blank_size, bar}, "\r\n"),
       {bar_listed},
       Report(3, blank_size)},
      {"faulty line before any entry, then a blank-led line",
       Join({blank_size, Cont("more")}, "\r\n"),
       {},
       Report(1, blank_size)},
      {"minus five", Line("NEG.ZIP", "-5", "x"), {Listed("NEG.ZIP", "-5", "x")}, {}},
      {"tab at column 1 is a comment", foo + "\r\n\t" + Cont("tabbed"), {foo_listed}, {}},
      {"first characters that make no entry",
       Join({" FOO.ZIP        1 01/05/94  x", "-FOO.ZIP", ";FOO.ZIP",
             "\x80"
             "FOO.ZIP"},
            "\r\n"),
       {},
       {}},
      {"description at 10: every later line continues, entry lines too",
       Join({e10, b10, "x", "", b10}, "\r\n"),
       {Listed("FOO.ZIP  fir", "12", "first            12 01/05/94"),
        Piece("second           34 01/05/94"), Piece(""),
        Listed("BAR.ZIP  sec", "34", "second           34 01/05/94")},
       {},
       kDesc10},
      {"description at 9: no continuations",
       Join({foo, Blanks(30) + "more"}, "\r\n"),
       {Listed("FOO.ZIP", "12345",
               "    "
               "    12345"
               "01/05/94  Sample archive")},
       {},
       desc9},
  };
  for (const Case& c : cases) {
    // The result must not depend on how the file arrives in reads.
    for (std::size_t chunk : {kWholeFile, std::size_t{1}, std::size_t{2}, std::size_t{3},
                              std::size_t{4}, std::size_t{5}, std::size_t{6}, std::size_t{7}}) {
      ReaderWithMemoryList h(c.settings);
      ASSERT_TRUE(h.Read(c.file, chunk).ok()) << c.what;
      EXPECT_EQ(h.ListLines(), c.list) << c.what << ", reads of " << chunk;
      EXPECT_EQ(h.Reports(), c.reports) << c.what << ", reads of " << chunk;
    }
  }
}

TEST(ReadCDFileTest, LineEndsGiveTheSameEntries) {
  const std::vector<std::string> lines = {
      "; Area 1",
      Line("FOO.ZIP", "12345", "Sample archive"),
      Cont("continued"),
      "",
      Line("BAD.ZIP", "x", "Faulty"),
      Cont("no continuation after an empty line"),
      Line("BAR.ZIP", "7", "Second"),
  };
  const std::vector<std::string> list = {
      Listed("FOO.ZIP", "12345", "Sample archive"),
      Piece("continued"),
      Listed("BAR.ZIP", "7", "Second"),
  };
  const std::vector<std::string> reports = Report(5, lines[4]);
  for (std::string_view line_end : {"\r\n", "\r", "\n"}) {
    for (bool final_line_end : {false, true}) {
      ReaderWithMemoryList h;
      std::string file = Join(lines, line_end);
      if (final_line_end) file += line_end;
      ASSERT_TRUE(h.Read(file, 3).ok());
      EXPECT_EQ(h.ListLines(), list) << "line end " << static_cast<int>(line_end.back());
      EXPECT_EQ(h.Reports(), reports) << "line end " << static_cast<int>(line_end.back());
    }
  }
}

// A file that begins with the list's first two header lines is a list:
// nothing of it reaches the list, whatever its line ends. One that only
// begins like one is read whole, its first line included.
TEST(ReadCDFileTest, AListIsNotReadAsADescriptionFile) {
  const std::string h0(kListHeader[0]);
  const std::string h1(kListHeader[1]);
  const std::string entry = Line("NEW.ZIP", "5", "Would be listed");
  struct Case {
    const char* what;
    std::string file;
    bool list;
    std::size_t listed;  // entries listed
  };
  const Case cases[] = {
      {"CR LF", h0 + "\r\n" + h1 + "\r\n" + entry + "\r\n", true, 0},
      {"line feeds", h0 + "\n" + h1 + "\n" + entry + "\n", true, 0},
      {"carriage returns", h0 + "\r" + h1 + "\r" + entry, true, 0},
      {"the second header line ends the file", h0 + "\r\n" + h1, true, 0},
      {"the first header line alone", h0 + "\r\n", false, 0},
      {"the first header line, then an entry", h0 + "\r\n" + entry + "\r\n", false, 1},
      {"an empty line between them", h0 + "\r\n\r\n" + h1 + "\r\n" + entry, false, 1},
      {"the header lines further down", entry + "\r\n" + h0 + "\r\n" + h1 + "\r\n", false, 1},
      {"a blank in front", " " + h0 + "\r\n" + h1 + "\r\n" + entry, false, 1},
  };
  for (const Case& c : cases) {
    for (const std::size_t chunk : {kWholeFile, std::size_t{1}, std::size_t{62}}) {
      ReaderWithMemoryList h;
      MemorySequentialFile cd_file(c.file, chunk);
      bool list = !c.list;
      ASSERT_TRUE(h.reader.ReadCDFile(cd_file, &list).ok()) << c.what;
      EXPECT_EQ(list, c.list) << c.what << ", chunk " << chunk;
      EXPECT_EQ(h.ListLines().size(), c.listed) << c.what << ", chunk " << chunk;
    }
  }
}

// Whether a file handed on entry lines of which none had a date that
// reads as three numbers, told after each file of a run in turn. The first
// file of each run has a good entry, so that the reader has a previous
// entry to continue.
TEST(ReadCDFileTest, TellsAFileInWhichNoDateCouldBeRead) {
  const std::string good = Line("GOOD.ZIP", "5", "Dated well") + "\r\n";
  // The date written from column 23: read from 22, " 01/05/9" is no date.
  const auto shifted = [](std::string_view name) {
    return Line(name, "5", "One column off", " 01/05/94") + "\r\n";
  };
  const std::string list_head =
      Concat({kListHeader[0], "\r\n", kListHeader[1], "\r\n", kListHeader[2], "\r\n"});
  struct Case {
    const char* what;
    std::vector<std::string> files;
    std::vector<bool> no_date;  // after each file
  };
  const Case cases[] = {
      {"every date one column off",
       {good, shifted("A.ZIP") + Cont("more") + "\r\n" + shifted("B.ZIP")},
       {false, true}},
      {"some dates unreadable, one good",
       {good, shifted("A.ZIP") + good + shifted("B.ZIP")},
       {false, false}},
      {"dates that are no calendar's still read as numbers",
       {good, Line("US.ZIP", "5", "Month first", "12/31/93") + "\r\n"},
       {false, false}},
      {"an entry line without a date",
       {good, Line("NODATE.ZIP", "5", "", "") + "\r\n"},
       {false, true}},
      {"comments only", {good, "; area of tools\r\n; -----\r\n\r\n"}, {false, false}},
      {"continuation lines only: no entry of its own, they are comments",
       {good, Cont("more") + "\r\n" + Cont("and more") + "\r\n"},
       {false, false}},
      {"faulty lines only: comments",
       {good, Line("BAD.ZIP", "1,234", "x") + "\r\n"},
       {false, false}},
      {"an empty file", {good, ""}, {false, false}},
      {"a list is not read", {good, list_head + shifted("A.ZIP")}, {false, false}},
      {"each file counts for itself",
       {good, shifted("A.ZIP"), good, shifted("B.ZIP"), ""},
       {false, true, false, true, false}},
  };
  for (const Case& c : cases) {
    ReaderWithMemoryList h;
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      ASSERT_TRUE(h.Read(c.files[i]).ok()) << c.what;
      EXPECT_EQ(h.reader.NoDateRead(), c.no_date[i]) << c.what << ", file " << i;
    }
  }
}

TEST(ReadCDFileTest, EntryCharacters) {
  const std::string entry_characters =
      "!#$%'()0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ^_`abcdefghijklmnopqrstuvwxyz~";
  for (int code = 0; code < 256; ++code) {
    const char c = static_cast<char>(code);
    // Line ends and Ctrl-Z cannot start a line.
    if (c == '\r' || c == '\n' || c == '\x1a') continue;
    ReaderWithMemoryList h;
    const std::string line = Line(std::string(1, c) + "NAME.ZIP", "1", "x");
    ASSERT_TRUE(h.Read(line).ok());
    const bool listed = !h.ListLines().empty();
    EXPECT_EQ(listed, entry_characters.find(c) != std::string::npos) << "code " << code;
  }
}

TEST(ReadCDFileTest, PreviousEntryAcrossFiles) {
  struct Case {
    const char* what;
    std::vector<std::string> files;
    std::vector<std::string> list;
    Settings settings = kDefaults;
  };
  const std::string foo = Line("FOO.ZIP", "12345", "Sample archive");
  const std::string foo_listed = Listed("FOO.ZIP", "12345", "Sample archive");
  const std::string bar = Line("BAR.ZIP", "7", "Second");
  const std::string long_description = std::string(30, 'a') + " " + std::string(15, 'b');
  const Case cases[] = {
      {"a blank-led line at the top of a file continues nothing",
       {foo + "\r\n", Cont("more") + "\r\n" + bar},
       {foo_listed, Listed("BAR.ZIP", "7", "Second")}},
      {"the same name at the top of the next file is a further piece",
       {foo + "\r\n", Line("FOO.ZIP", "12345", "again")},
       {foo_listed, Piece("again")}},
      {"an empty line at the end of a file ends the entry",
       {foo + "\r\n\r\n", Line("FOO.ZIP", "12345", "again")},
       {foo_listed, Listed("FOO.ZIP", "12345", "again")}},
      {"waiting text comes out before the next file's first entry",
       {Line("LONG.ZIP", "1", long_description), Cont("top of next file") + "\r\n" + bar},
       {Listed("LONG.ZIP", "1", std::string(30, 'a')), Piece(std::string(15, 'b') + " "),
        Listed("BAR.ZIP", "7", "Second")}},
      // From column 10 every line passes the blank test, so at the top of
      // the next file all lines are comments until an empty line.
      {"description at 10: the next file's lines are comments until an empty line",
       {"FOO.ZIP  first            12 01/05/94",
        "BAR.ZIP  second           34 01/05/94\r\n123456789x\r\n\r\n"
        "BAR.ZIP  second           34 01/05/94\r\n123456789more"},
       {Listed("FOO.ZIP  fir", "12", "first            12 01/05/94"),
        Listed("BAR.ZIP  sec", "34", "second           34 01/05/94"), Piece("more")},
       kDesc10},
  };
  for (const Case& c : cases) {
    ReaderWithMemoryList h(c.settings);
    for (const std::string& file : c.files) ASSERT_TRUE(h.Read(file).ok()) << c.what;
    EXPECT_EQ(h.ListLines(), c.list) << c.what;
  }
}

TEST(ReadCDFileTest, LineNumberCountsPast32767) {
  std::string file;
  for (int i = 0; i < 40000; ++i) file += "; comment\n";
  const std::string bad = Line("BAD.ZIP", "?", "x");
  file += bad;
  ReaderWithMemoryList h;
  ASSERT_TRUE(h.Read(file).ok());
  EXPECT_EQ(h.Reports(), Report(40001, bad));
}

TEST(ReadCDFileTest, ReadErrorReturnsAtOnce) {
  const std::string foo = Line("FOO.ZIP", "12345", "Sample archive");
  const std::string file = foo + "\r\n" + Line("BAR.ZIP", "7", "Second") + "\r\n";
  struct Case {
    std::size_t chunk;
    std::size_t fail_after;
    std::vector<std::string> list;
  };
  const Case cases[] = {
      {4, 0, {}},
      // The failure comes while the second line is read: it is not handed on.
      {4, foo.size() + 5, {Listed("FOO.ZIP", "12345", "Sample archive")}},
      // The first line's carriage return is the last byte of a read and the
      // read after it fails: the line's end has not been read (a line feed
      // may follow), so the line is not handed on either.
      {foo.size() + 1, foo.size() + 1, {}},
  };
  for (const Case& c : cases) {
    ReaderWithMemoryList h;
    MemorySequentialFile memory_file(file, c.chunk);
    h.faults.Add(testing::Fault::On(Call::kRead, "FILES.BBS")
                     .Failing(Status::Error(err::kDeviceRead, Op::kRead))
                     .AfterBytes(c.fail_after));
    FaultSequentialFile cd_file(memory_file, "FILES.BBS", h.faults);
    EXPECT_EQ(h.reader.ReadCDFile(cd_file), Status::Error(err::kDeviceRead, Op::kRead));
    EXPECT_EQ(h.ListLines(), c.list) << c.fail_after;
    // Nothing handed on, nothing traced on the console.
    ASSERT_TRUE(h.console.Flush().ok());
    EXPECT_EQ(h.device.output.empty(), c.list.empty()) << c.fail_after;
  }
}

TEST(ReadCDFileTest, ListWriteFailureReturnsAtOnce) {
  ReaderWithMemoryList h;
  h.faults.Add(testing::Fault::On(Call::kAppend)
                   .Failing(Status::Error(err::kDiskWrite, Op::kWrite))
                   .AfterBytes(0));
  const std::string file = Line("FOO.ZIP", "1", "x") + "\r\n" + Line("BAR.ZIP", "1", "y");
  EXPECT_EQ(h.Read(file), Status::Error(err::kDiskWrite, Op::kWrite));
}

// Every description file of the corpus reads without a failure, in the
// default layout and in the PCBoard layout, and every faulty-line report
// has its three lines with a growing line number.
TEST(ReadCDFileTest, Corpus) {
  const std::filesystem::path root = VELDRIX_CORPUS_DIR;
  if (!std::filesystem::is_directory(root)) {
    GTEST_SKIP() << "no corpus at " << root
                 << ": the real description files (BBS and CD-ROM file-area listings) are kept "
                    "beside the project in ../shared/corpus, not in the repository; a clone "
                    "without them skips this one test";
  }
  const Settings layouts[] = {kDefaults, kPcboard};
  int files = 0;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    const std::string name = item.path().filename().string();
    if (name == "README.md" || name == "MANIFEST.tsv") continue;
    std::ifstream in(item.path(), std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ++files;
    for (const Settings& layout : layouts) {
      ReaderWithMemoryList whole(layout);
      ASSERT_TRUE(whole.Read(data).ok()) << item.path();
      ReaderWithMemoryList pieces(layout);
      ASSERT_TRUE(pieces.Read(data, 4093).ok()) << item.path();
      EXPECT_EQ(whole.file.contents, pieces.file.contents) << item.path();

      const std::vector<std::string> reports = whole.Reports();
      ASSERT_EQ(reports.size() % 3, 0u) << item.path();
      long last = 0;
      for (std::size_t i = 0; i < reports.size(); i += 3) {
        const std::string prefix = "Possible error handling line ";
        ASSERT_EQ(reports[i].compare(0, prefix.size(), prefix), 0) << item.path();
        const long number = std::stol(reports[i].substr(prefix.size()));
        EXPECT_GT(number, last) << item.path();
        last = number;
        EXPECT_LE(reports[i + 1].size(), 80u) << item.path();
        EXPECT_EQ(reports[i + 2], "Line handled as comment") << item.path();
      }
    }
  }
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace veldrix
