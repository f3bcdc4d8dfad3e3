#include "list/list_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "list/list_file.h"
#include "support/description_lines.h"
#include "support/fake_env.h"
#include "support/list_rig.h"
#include "support/take_piece.h"

namespace veldrix {
namespace {

using testing::Call;

// 10 January 1994.
constexpr int32_t kToday = 34344;
// The tests' settings with a window of 30 days.
constexpr Settings kThirtyDays = testing::DefaultsWith(&Settings::DaysBack, 30);

std::string Chars(char c, std::size_t n) { return std::string(n, c); }

std::string Prefix(std::string_view piece) {
  return std::string(kContinuationPrefix) + std::string(piece);
}

// The list body: each line followed by CR LF.
std::string Body(const std::vector<std::string>& lines) {
  std::string body;
  for (const std::string& line : lines) body += line + "\r\n";
  return body;
}

int TraceLines(const std::string& trace) {
  return static_cast<int>(std::count(trace.begin(), trace.end(), '\n'));
}

FileEntry Entry(std::string_view name, int32_t size, std::string_view date,
                std::string_view description) {
  FileEntry entry;
  entry.Name = name;
  entry.Size = size;
  entry.Date = date;
  entry.Description = description;
  return entry;
}

// A list writer with its list, console and clock in memory, the clock at
// 10 January 1994.
struct WriterWithMemoryOutputs : testing::ListRig {
  explicit WriterWithMemoryOutputs(const Settings& s = kThirtyDays, int32_t today = kToday)
      : ListRig(Options(s, today)) {}
  static testing::ListRigOptions Options(const Settings& s, int32_t today) {
    testing::ListRigOptions options;
    options.settings = s;
    options.date = {1994, 1, 10};
    options.today = today;
    return options;
  }
};

struct Played {
  std::string list;
  std::string trace;
};

Played Play(const std::vector<FileEntry>& entries, bool flush,
            const Settings& settings = kThirtyDays, int32_t today = kToday) {
  WriterWithMemoryOutputs world(settings, today);
  for (const FileEntry& entry : entries) EXPECT_TRUE(world.list.ListEntry(entry).ok());
  if (flush) {
    EXPECT_TRUE(world.list.FlushPending().ok());
  }
  return {world.file.contents, world.Trace()};
}

TEST(TakePieceTest, Table) {
  struct Case {
    std::string text;
    std::string piece;
    std::string rest;
  };
  const std::string a45 = Chars('a', 45);
  const std::string a46 = Chars('a', 46);
  const Case cases[] = {
      {"", "", ""},
      {" ", " ", ""},
      // Fewer than 46 characters: all of it, nothing left.
      {a45, a45, ""},
      {Chars(' ', 45), Chars(' ', 45), ""},
      // 46 characters and no blank: cut hard, a single blank left.
      {a46, a46, " "},
      // 47 characters and no blank: the 47th waits.
      {a46 + "b", a46, "b "},
      // 46 characters with blanks inside: cut at the last one.
      {Chars('a', 20) + " " + Chars('b', 20) + " " + Chars('c', 4),
       Chars('a', 20) + " " + Chars('b', 20), "cccc "},
      // A blank at 46: the first 45 characters.
      {a45 + " ", a45, " "},
      {a45 + " bcd", a45, "bcd "},
      // Blanks at 45 and 46: 45 characters ending in a blank.
      {Chars('a', 44) + "  bcd", Chars('a', 44) + " ", "bcd "},
      // The only blank is at position 1: it does not count.
      {" " + Chars('a', 50), " " + a45, "aaaaa "},
      {" " + a45, " " + a45, " "},
      // 46 characters without a blank, then a blank and more: the rest
      // begins with that blank.
      {a46 + " more", a46, " more "},
      // The rest keeps its leading blanks.
      {a45 + "  c", a45, " c "},
      // The rest loses its trailing blanks and gets one blank.
      {Chars('a', 40) + " " + Chars('b', 10) + "   ", Chars('a', 40), Chars('b', 10) + " "},
      {Chars('a', 40) + " " + Chars('b', 10) + "\t", Chars('a', 40), Chars('b', 10) + "\t "},
      // A short description padded with blanks (49 characters).
      {"Short text" + Chars(' ', 39), "Short text" + Chars(' ', 35), " "},
      // 255 characters.
      {Chars('x', 255), Chars('x', 46), Chars('x', 209) + " "},
      {Chars(' ', 255), Chars(' ', 45), " "},
      {Chars('x', 30) + " " + Chars('y', 224), Chars('x', 30), Chars('y', 224) + " "},
  };
  for (const Case& c : cases) {
    Text255 text(c.text);
    ASSERT_EQ(text.length(), static_cast<int>(c.text.size()));
    const Text255 piece = TakePiece(text, kPieceWidth);
    EXPECT_EQ(piece.view(), c.piece) << '"' << c.text << '"';
    EXPECT_EQ(text.view(), c.rest) << '"' << c.text << '"';

    // Taking pieces until nothing is left always ends, and no piece is
    // longer than the width.
    Text255 left(c.text);
    for (int calls = 0; !left.empty() && calls <= kMaxTextLength; ++calls) {
      const int before = left.length();
      EXPECT_LE(TakePiece(left, kPieceWidth).length(), kPieceWidth);
      ASSERT_LT(left.length(), before) << '"' << c.text << '"';
    }
    EXPECT_TRUE(left.empty());
  }
}

// Four description lines: TOOLS10.ZIP (5 days old, 49 characters of
// description with blanks at 5, 11, 15, 19, 27, 33, 39 and 45), its
// continuation (23 characters), OLDGAME.ZIP (91 days old) and NEWS.TXT (1
// day old, 16 characters).
const FileEntry kTools =
    Entry("TOOLS10.ZIP ", 123456, "05/01/94", "Tool files for DOS sysops, tools edits lists fast");
const FileEntry kToolsMore = Entry("TOOLS10.ZIP ", 123456, "05/01/94", "and list area managers!");
const FileEntry kOldGame = Entry("OLDGAME.ZIP ", 54321, "12/10/93", "An old game");
const FileEntry kNews = Entry("NEWS.TXT    ", 2048, "09/01/94", "Latest BBS news!");

const std::string kToolsLine =
    "TOOLS10.ZIP    123456  05/01/94  Tool files for DOS sysops, tools edits lists";
const std::string kToolsContinued = Prefix("fast and list area managers!");
const std::string kToolsRest = Prefix("fast ");
const std::string kNewsLine = "NEWS.TXT         2048  09/01/94  Latest BBS news!";

constexpr std::string_view kToolsTrace = "05/01/94=>34339(5),34344,34344\n";
constexpr std::string_view kOldGameTrace = "12/10/93=>34253(91),34344,34344\n";
constexpr std::string_view kNewsTrace = "09/01/94=>34343(1),34344,34344\n";

TEST(ListWriterTest, WorkedExample) {
  ASSERT_EQ(kToolsLine.size(), 77u);
  ASSERT_EQ(kToolsContinued.size(), 61u);
  ASSERT_EQ(kNewsLine.size(), 49u);
  ASSERT_EQ(kToolsRest.size(), 38u);

  struct Case {
    const char* what;
    std::vector<FileEntry> entries;
    bool flush;
    std::vector<std::string> lines;
    std::string trace;
  };
  const Case cases[] = {
      {"with the continuation",
       {kTools, kToolsMore, kOldGame, kNews},
       true,
       {kToolsLine, kToolsContinued, kNewsLine},
       std::string(kToolsTrace) + std::string(kToolsTrace) + std::string(kOldGameTrace) +
           std::string(kNewsTrace)},
      {"without the continuation",
       {kTools, kOldGame, kNews},
       false,
       {kToolsLine, kToolsRest, kNewsLine},
       std::string(kToolsTrace) + std::string(kOldGameTrace) + std::string(kNewsTrace) +
           std::string(kNewsTrace)},
      {"TOOLS10.ZIP last, flushed",
       {kTools},
       true,
       {kToolsLine, kToolsRest},
       std::string(kToolsTrace)},
      {"TOOLS10.ZIP last, not flushed", {kTools}, false, {kToolsLine}, std::string(kToolsTrace)},
      {"old entry last, flushed",
       {kTools, kOldGame},
       true,
       {kToolsLine, kToolsRest},
       std::string(kToolsTrace) + std::string(kOldGameTrace)},
  };
  for (const Case& c : cases) {
    const Played played = Play(c.entries, c.flush);
    EXPECT_EQ(played.list, Body(c.lines)) << c.what;
    EXPECT_EQ(played.trace, c.trace) << c.what;
  }
}

TEST(ListWriterTest, PreviousAndPendingAfterEachCall) {
  WriterWithMemoryOutputs world;
  ASSERT_TRUE(world.list.ListEntry(kTools).ok());
  // "fast " waits.
  EXPECT_EQ(world.file.contents, Body({kToolsLine}));
  EXPECT_EQ(world.list.PreviousEntry().Name, "TOOLS10.ZIP ");

  // Too old: nothing changes but the previous entry, all four fields.
  ASSERT_TRUE(world.list.ListEntry(kOldGame).ok());
  EXPECT_EQ(world.file.contents, Body({kToolsLine}));
  const FileEntry& previous = world.list.PreviousEntry();
  EXPECT_EQ(previous.Name, kOldGame.Name);
  EXPECT_EQ(previous.Size, kOldGame.Size);
  EXPECT_EQ(previous.Date, kOldGame.Date);
  EXPECT_EQ(previous.Description, kOldGame.Description);

  // The text that still waited comes out before the new entry.
  ASSERT_TRUE(world.list.ListEntry(kNews).ok());
  EXPECT_EQ(world.file.contents, Body({kToolsLine, kToolsRest, kNewsLine}));
  EXPECT_EQ(world.list.PreviousEntry().Name, "NEWS.TXT    ");

  // FlushPending with nothing waiting writes nothing, on the list or the
  // console, and leaves the previous entry alone.
  const std::string list = world.file.contents;
  const int calls = world.clock.calls;
  ASSERT_TRUE(world.list.FlushPending().ok());
  EXPECT_EQ(world.file.contents, list);
  EXPECT_EQ(world.clock.calls, calls);
  EXPECT_EQ(world.list.PreviousEntry().Name, "NEWS.TXT    ");
  EXPECT_EQ(TraceLines(world.Trace()), 4);
}

TEST(ListWriterTest, DayWindow) {
  struct Case {
    int16_t days_back;
    int16_t date_type;
    int32_t today;
    std::string_view date;  // "DD/MM/YY" (or "MM/DD/YY" with date type 1)
    bool listed;
  };
  const Case cases[] = {
      // DaysBack 0: only today.
      {0, 0, kToday, "10/01/94", true},
      {0, 0, kToday, "09/01/94", false},
      {0, 0, kToday, "11/01/94", false},
      // Negative: nothing at all.
      {-1, 0, kToday, "10/01/94", false},
      {-32768, 0, kToday, "10/01/94", false},
      // Exactly DaysBack away is still listed, in the past and the future.
      {30, 0, kToday, "12/12/93", true},
      {30, 0, kToday, "11/12/93", false},
      {30, 0, kToday, "09/02/94", true},
      {30, 0, kToday, "10/02/94", false},
      // The day skipped after 31/12/93 counts.
      {10, 0, kToday, "01/01/94", true},
      {10, 0, kToday, "31/12/93", false},
      {11, 0, kToday, "31/12/93", true},
      // Month/day/year.
      {0, 1, kToday, "01/10/94", true},
      {0, 1, kToday, "10/01/94", false},
      // Another century is far away.
      {32767, 0, kToday, "10/01/00", false},
      // Differences beyond 32 bits wrap instead of overflowing: a far
      // difference stays far, and -2147483648 stays negative after the
      // negation, as in 32-bit arithmetic.
      {32767, 0, INT32_MIN + 5, "10/01/94", false},
      {32767, 0, INT32_MAX, "10/01/94", false},
      {0, 0, INT32_MIN + kToday, "10/01/94", true},
  };
  for (const Case& c : cases) {
    Settings settings = kThirtyDays;
    settings.DaysBack = c.days_back;
    settings.DateType = c.date_type;
    const Played played = Play({Entry("NEW.ZIP     ", 1, c.date, "d")}, true, settings, c.today);
    const std::string line = "NEW.ZIP             1  " + std::string(c.date) + "  d";
    EXPECT_EQ(played.list, c.listed ? Body({line}) : "")
        << c.date << " DaysBack " << c.days_back << " Today " << c.today;
    EXPECT_EQ(TraceLines(played.trace), 1);
  }
}

TEST(ListWriterTest, Sizes) {
  struct Case {
    int32_t size;
    std::string line;
  };
  const Case cases[] = {
      {0, "SIZE.ZIP            0  10/01/94  d"},
      {12345678, "SIZE.ZIP     12345678  10/01/94  d"},
      {123456789, "SIZE.ZIP     123456789  10/01/94  d"},
      {-1234567, "SIZE.ZIP     -1234567  10/01/94  d"},
      {-12345678, "SIZE.ZIP     -12345678  10/01/94  d"},
      {INT32_MAX, "SIZE.ZIP     2147483647  10/01/94  d"},
      {INT32_MIN, "SIZE.ZIP     -2147483648  10/01/94  d"},
  };
  for (const Case& c : cases) {
    const Played played = Play({Entry("SIZE.ZIP    ", c.size, "10/01/94", "d")}, true);
    EXPECT_EQ(played.list, Body({c.line})) << c.size;
  }
}

TEST(ListWriterTest, Sequences) {
  const std::string x100 = Chars('x', 100);
  struct Case {
    const char* what;
    std::vector<FileEntry> entries;
    std::vector<std::string> lines;
    int trace_lines;
  };
  const Case cases[] = {
      {"the same name continues",
       {Entry("FILE.ZIP    ", 1, "10/01/94", "one"), Entry("FILE.ZIP    ", 2, "09/01/94", "two")},
       {"FILE.ZIP            1  10/01/94  one", Prefix("two")},
       2},
      {"names differing in case are different",
       {Entry("FILE.ZIP    ", 1, "10/01/94", "one"), Entry("file.zip    ", 2, "10/01/94", "two")},
       {"FILE.ZIP            1  10/01/94  one", "file.zip            2  10/01/94  two"},
       2},
      {"names differing in trailing blanks are different",
       {Entry("FILE.ZIP    ", 1, "10/01/94", "one"), Entry("FILE.ZIP", 2, "10/01/94", "two")},
       {"FILE.ZIP            1  10/01/94  one", "FILE.ZIP        2  10/01/94  two"},
       2},
      {"a too-old entry's continuations are dropped, the waiting text follows its own entry",
       {kTools, kOldGame, Entry("OLDGAME.ZIP ", 54321, "12/10/93", "more about the old game"),
        kNews},
       {kToolsLine, kToolsRest, kNewsLine},
       5},
      {"after a too-old entry of the same name, a new enough one continues",
       {Entry("A.ZIP       ", 1, "12/10/93", "old"), Entry("A.ZIP       ", 2, "10/01/94", "new")},
       {Prefix("new")},
       2},
      {"an empty continuation with nothing waiting",
       {Entry("A.ZIP       ", 1, "10/01/94", "short"), Entry("A.ZIP       ", 1, "10/01/94", "")},
       {"A.ZIP               1  10/01/94  short", Prefix("")},
       2},
      {"a description padded with blanks",
       {Entry("PAD.ZIP     ", 7, "10/01/94", "Short text" + Chars(' ', 39))},
       {"PAD.ZIP             7  10/01/94  Short text" + Chars(' ', 35), Prefix(" ")},
       1},
      {"an empty name at the start continues the empty previous name",
       {Entry("", 5, "10/01/94", "nameless")},
       {Prefix("nameless")},
       1},
      {"waiting text of several pieces: the date is read again for each",
       {Entry("LONG.ZIP    ", 1, "10/01/94", x100), kNews},
       {"LONG.ZIP            1  10/01/94  " + Chars('x', 46), Prefix(Chars('x', 46)),
        Prefix(Chars('x', 8) + " "), kNewsLine},
       4},
  };
  for (const Case& c : cases) {
    const Played played = Play(c.entries, true);
    EXPECT_EQ(played.list, Body(c.lines)) << c.what;
    EXPECT_EQ(TraceLines(played.trace), c.trace_lines) << c.what;
  }
}

TEST(ListWriterTest, EmptiedPreviousNameStartsANewEntry) {
  WriterWithMemoryOutputs world;
  ASSERT_TRUE(world.list.ListEntry(kTools).ok());
  world.list.EmptyPreviousName();  // an empty description line
  ASSERT_TRUE(world.list.ListEntry(kTools).ok());
  ASSERT_TRUE(world.list.FlushPending().ok());
  EXPECT_EQ(world.file.contents, Body({kToolsLine, kToolsRest, kToolsLine, kToolsRest}));
}

TEST(ListWriterTest, PendingTextStopsAt255) {
  const FileEntry as = Entry("BIG.ZIP     ", 1, "10/01/94", Chars('a', 255));
  const FileEntry bs = Entry("BIG.ZIP     ", 1, "10/01/94", Chars('b', 100));
  const std::string a46 = Prefix(Chars('a', 46));
  struct Case {
    const char* what;
    std::vector<FileEntry> entries;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      // 209 characters and a blank wait after the entry line.
      {"255 characters",
       {as},
       {"BIG.ZIP             1  10/01/94  " + Chars('a', 46), a46, a46, a46, a46,
        Prefix(Chars('a', 25) + " ")}},
      // 210 + 100 characters: the last 55 are dropped before the piece is
      // taken, which leaves 163 a, a blank, 45 b and a blank waiting.
      {"255 characters and 100 more",
       {as, bs},
       {"BIG.ZIP             1  10/01/94  " + Chars('a', 46), a46, a46, a46, a46,
        Prefix(Chars('a', 25)), Prefix(Chars('b', 45)), Prefix(" ")}},
  };
  for (const Case& c : cases) {
    const Played played = Play(c.entries, true);
    EXPECT_EQ(played.list, Body(c.lines)) << c.what;
  }
}

TEST(ListWriterTest, WriteFailureIsReturnedAtOnce) {
  const std::size_t tools = kToolsLine.size() + 2;
  struct Case {
    const char* what;
    std::vector<FileEntry> entries;
    std::size_t fail_after;
    std::size_t failing_call;  // entries.size() for FlushPending
    int trace_lines;
  };
  const Case cases[] = {
      {"entry line", {kTools}, 10, 0, 1},
      {"continuation of the same name", {kTools, kToolsMore}, tools + 5, 1, 2},
      {"waiting text before a new entry", {kTools, kNews}, tools + 3, 1, 2},
      {"line end of the waiting text", {kTools, kNews}, tools + kToolsRest.size() + 1, 1, 2},
      {"entry line after the waiting text",
       {kTools, kNews},
       tools + kToolsRest.size() + 2 + 3,
       1,
       3},
      {"FlushPending", {kTools}, tools + 1, 1, 1},
  };
  for (const Case& c : cases) {
    WriterWithMemoryOutputs world;
    world.faults.Add(testing::Fault::On(Call::kAppend)
                         .Failing(Status::Error(err::kDiskWrite, Op::kWrite))
                         .AfterBytes(c.fail_after));
    Status status;
    std::size_t call = 0;
    for (; call < c.entries.size(); ++call) {
      status = world.list.ListEntry(c.entries[call]);
      if (!status.ok()) break;
    }
    if (status.ok()) status = world.list.FlushPending();
    EXPECT_EQ(status.number(), err::kDiskWrite) << c.what;
    EXPECT_EQ(status.op(), Op::kWrite) << c.what;
    EXPECT_EQ(call, c.failing_call) << c.what;
    EXPECT_EQ(TraceLines(world.Trace()), c.trace_lines) << c.what;
    EXPECT_EQ(world.file.contents.size(), c.fail_after) << c.what;
  }
}

}  // namespace
}  // namespace veldrix
