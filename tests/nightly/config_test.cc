/*
 * Checks how the text of a nightly configuration is read into a Config, and which texts are
 * refused with which message. ReadConfig takes KEY=VALUE lines, keeps the values as written and
 * derives the list's folder from Name; CheckName does the path check alone, under rules the caller
 * can choose. Shown makes text printable for messages. Most cases put a few lines after a common
 * base, so the line numbers in the expected messages count the base too.
 */
#include "nightly/config.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace veldrix::nightly {
namespace {

constexpr std::string_view kBase =
    "Path=/srv/bbs/files\nMask=*.BBS\nOptions=N1 S13 D22 E32 A14 T0\n";

std::string WithBase(std::string_view rest) { return std::string(kBase) + std::string(rest); }

// A text that must be accepted, with the folder and user expected from it. The folder is the part
// of Name before the last slash, with doubled slashes and "." components removed.
struct Good {
  std::string text;
  std::string folder;
  std::string user;
};

// Covers line ends of both kinds, a last line without one, comments, blank lines and optional
// keys. When Name occurs twice the later one wins, and a commented-out Name does not count. System
// folders are matched by whole components, so /library is accepted although /lib64 is refused, and
// /var/lib/bbs is accepted although /var itself is not. Shell characters in a path stay plain
// text. Option letters may be lower case, and numbers may carry a sign or be hexadecimal after a
// $.
TEST(ReadConfig, TakesGoodConfigurations) {
  const std::vector<Good> cases = {
      {"Path=/srv/bbs/files\nMask=*.BBS\nName=/srv/bbs/text/NEWFILES.BBS\nOptions=N1 S13 D22 "
       "E32 A14 T0\nRequireEntries=no\nUser=bbs\n",
       "/srv/bbs/text", "bbs"},
      {"Path=/srv/bbs/files\r\nMask=*.BBS\r\nName=/srv/bbs/text/NEWFILES.BBS\r\n\r\n# CR LF.\r\n"
       "Options=N1 S13 D22 E32 A14 T0\r\nUser=bbs\r\n",
       "/srv/bbs/text", "bbs"},
      {WithBase("Name=/srv/bbs/text/NEWFILES.BBS\nUser=\n"), "/srv/bbs/text", ""},
      {WithBase("Name=/srv/bbs/text/NEWFILES.BBS\nUser=1001\n"), "/srv/bbs/text", "1001"},
      {WithBase("Name=/srv/NEWFILES.BBS/L\nUser=bbs.x_y-z\n"), "/srv/NEWFILES.BBS", "bbs.x_y-z"},
      {WithBase("# No line end.\nName=/srv/lists/NEWFILES.BBS"), "/srv/lists", ""},
      {WithBase("   \nName=/srv/lists/NEWFILES.BBS\n"), "/srv/lists", ""},
      {WithBase("Name=/srv/first/L\n# Name=/etc/L\nName=/srv/second/L\n"), "/srv/second", ""},
      {WithBase("Name=/srv/bbs/new files/NEWFILES.BBS\n"), "/srv/bbs/new files", ""},
      {WithBase("Name=/srv/bbs/Neuheiten-\xc3\xa4/L\n"), "/srv/bbs/Neuheiten-\xc3\xa4", ""},
      {WithBase("Name=/srv/$(touch pwned)/`touch pwned`\n"), "/srv/$(touch pwned)", ""},
      {WithBase("Name=//srv//bbs/./text/NEWFILES.BBS\n"), "/srv/bbs/text", ""},
      {WithBase("Name=/var/lib/bbs/L\n"), "/var/lib/bbs", ""},
      {WithBase("Name=/library/L\n"), "/library", ""},
      {WithBase("Name=/home/sysop/L\n"), "/home/sysop", ""},
      {"Path=/p\nMask=*\nName=/srv/a/L\nOptions=n$1 s+13 D$16 e32 A-1 t1 a$FFFF\n", "/srv/a", ""},
  };
  for (const Good& good : cases) {
    Config config;
    std::string error;
    EXPECT_TRUE(ReadConfig(good.text, &config, &error)) << good.text << ": " << error;
    EXPECT_EQ(config.folder, good.folder) << good.text;
    EXPECT_EQ(config.user, good.user) << good.text;
  }
}

// The two blanks between N1 and S13 must not yield an empty word in the options, while the other
// values are kept character by character.
TEST(ReadConfig, ReadsEveryValueAsWritten) {
  Config config;
  std::string error;
  ASSERT_TRUE(
      ReadConfig("Path=/srv/bbs/files\nMask=*.BBS\nName=/srv/a/L\n"
                 "Options=N1  S13 D22 E32 A14\nRequireEntries=yes\nUser=bbs\n",
                 &config, &error));
  EXPECT_EQ(config.path, "/srv/bbs/files");
  EXPECT_EQ(config.mask, "*.BBS");
  EXPECT_EQ(config.name, "/srv/a/L");
  EXPECT_EQ(config.options, (std::vector<std::string>{"N1", "S13", "D22", "E32", "A14"}));
  EXPECT_TRUE(config.require_entries);
  EXPECT_EQ(config.user, "bbs");
}

// A refused text and its whole message. The comparison is exact, so a change of wording in
// ReadConfig has to be made here as well.
struct Bad {
  std::string text;
  std::string message;
};

TEST(ReadConfig, RefusesWithTheLineAndTheReason) {
  const std::vector<Bad> cases = {
      {WithBase("Name=/etc/./X\n"),
       "line 4: Name=/etc/./X lies in the system's folder /etc; give the list a folder of its own"},
      {WithBase("Name=/usr//bin/X\n"),
       "line 4: Name=/usr//bin/X lies in the system's folder /usr/bin; give the list a folder "
       "of its own"},
      {WithBase("Name=/lib64/X\n"),
       "line 4: Name=/lib64/X lies in the system's folder /lib64; give the list a folder of its "
       "own"},
      {WithBase("Name=/var/L\n"),
       "line 4: Name=/var/L lies in /var itself, which holds other users' or services' data; "
       "give the list a folder of its own"},
      {WithBase("Name=/tmp/./L\n"),
       "line 4: Name=/tmp/./L lies in /tmp itself, which holds other users' or services' data; "
       "give the list a folder of its own"},
      {WithBase("Name=text/NEWFILES.BBS\n"), "line 4: Name=text/NEWFILES.BBS is no absolute path"},
      {WithBase("User=bbs\n"), "Name= is missing"},
      {WithBase("Name=\n"), "line 4: Name= is empty"},
      {WithBase("Name=/NEWFILES.BBS\n"),
       "line 4: Name=/NEWFILES.BBS lies in / itself; give the list a folder of its own"},
      {WithBase("Name=//NEWFILES.BBS\n"),
       "line 4: Name=//NEWFILES.BBS lies in / itself; give the list a folder of its own"},
      {WithBase("Name=/srv/bbs/../NEWFILES.BBS\n"),
       "line 4: Name=/srv/bbs/../NEWFILES.BBS holds a .. component"},
      {WithBase("Name=/srv/bbs/..\n"), "line 4: Name=/srv/bbs/.. holds a .. component"},
      {WithBase("Name=/srv/bbs/text/\n"), "line 4: Name=/srv/bbs/text/ names no file"},
      {WithBase("Name=/srv/bbs/text/.\n"), "line 4: Name=/srv/bbs/text/. names no file"},
      {WithBase("Name=/srv/L\r\r\n"), "line 4: Name= holds a control character"},
      {WithBase("Name=/srv/Neuheiten-\xe4/L\n"), "line 4: Name= is not UTF-8"},
      {WithBase("Name=/srv/\xc0\xaf/L\n"), "line 4: Name= is not UTF-8"},
      {WithBase("Name=/srv/\xed\xa0\x80/L\n"), "line 4: Name= is not UTF-8"},
      {"Path=/p\nMask='FILES.BBS'\n",
       "line 2: Mask='FILES.BBS' is wrapped in quotes; values are taken as written, without "
       "quotes"},
      {WithBase("Name=/srv/a/L \n"),
       "line 4: Name=/srv/a/L  ends with a blank; values are taken as written"},
      {"Path= /srv\n", "line 1: Path= /srv begins with a blank; values are taken as written"},
      {"Options=N1 S13 D24 E34 A30 T1  # American\n",
       "line 1: Options word '#' is no option (a letter N, S, D, E, A or T and a number)"},
      {"Options=N1 S13 D22 E32 A14 X1\n",
       "line 1: Options word 'X1' is no option (a letter N, S, D, E, A or T and a number)"},
      {"Options=N$ S13 D22 E32 A14\n",
       "line 1: Options word 'N$' is no option (a letter N, S, D, E, A or T and a number)"},
      {"Options=N1 S13 D22 E32\n",
       "line 1: Options= holds 4 options; a list run needs five at least (N, S, D, E and A)"},
      {"Path=/p\nMask=*\nName=/srv/a/L\n", "Options= is missing"},
      {WithBase("Name=/srv/a/L\nRequireEntries=1\n"),
       "line 5: RequireEntries is yes or no, not '1'"},
      {WithBase("User=bbs staff\n"),
       "line 4: User=bbs staff is no user name (letters, digits and _ . - only)"},
      {WithBase("User=-bbs\n"),
       "line 4: User=-bbs is no user name (letters, digits and _ . - only)"},
      {WithBase("User=..\n"), "line 4: User=.. is no user name (letters, digits and _ . - only)"},
      {"Remember: back up the lists\n", "line 1 is no KEY=VALUE"},
      {"# A comment\n\nPath /srv\n", "line 3 is no KEY=VALUE"},
      {"Path =/srv\n", "line 1: unknown key 'Path '"},
      {"\x1b[2J=1\n", "line 1: unknown key '?[2J'"},
  };
  for (const Bad& bad : cases) {
    Config config;
    std::string error;
    EXPECT_FALSE(ReadConfig(bad.text, &config, &error)) << bad.text;
    EXPECT_EQ(error, bad.message) << bad.text;
  }
}

// The rules are passed as an argument, so these cases do not depend on the system the tests run
// on. Either slash separates components, and the folder comes back with backslashes and the drive
// letter as written: d:/bbs//./text/L gives d:\bbs\text. A path that starts with a backslash but
// has no drive is not absolute here.
TEST(CheckName, TakesWindowsPathsByWindowsRules) {
  struct Case {
    std::string name;
    std::string folder;  // empty: refused with `message`
    std::string message;
  };
  const std::vector<Case> cases = {
      {"C:\\BBS\\TEXT\\NEWFILES.BBS", "C:\\BBS\\TEXT", ""},
      {"d:/bbs//./text/L", "d:\\bbs\\text", ""},
      {"C:\\L", "", "Name=C:\\L lies in the root of C: itself; give the list a folder of its own"},
      {"\\BBS\\L", "", "Name=\\BBS\\L is no absolute path (a drive, a colon and \\ first)"},
      {"/srv/bbs/L", "", "Name=/srv/bbs/L is no absolute path (a drive, a colon and \\ first)"},
      {"C:\\BBS\\..\\L", "", "Name=C:\\BBS\\..\\L holds a .. component"},
      {"C:\\BBS\\", "", "Name=C:\\BBS\\ names no file"},
  };
  for (const Case& test : cases) {
    std::string folder;
    std::string error;
    const bool taken = CheckName(test.name, &folder, &error, NameRules::kWindows);
    // An accepted name always has a folder, so an empty expected folder can stand for a refusal.
    EXPECT_EQ(taken, !test.folder.empty()) << test.name;
    if (taken) {
      EXPECT_EQ(folder, test.folder) << test.name;
    } else {
      // The message is compared only after a refusal; for accepted names the test makes no demand
      // on error.
      EXPECT_EQ(error, test.message) << test.name;
    }
  }
}

// The runner's names and lines are shown by the rule of the program's own
// standard error: C0, DEL and the C1 controls (as code points in UTF-8, as
// bytes otherwise) become '?'.
TEST(Shown, ControlCharactersBecomeQuestionMarks) {
  // Whether the text is valid UTF-8 is decided for the whole text. In "\xe4\x9b", which is not,
  // the bytes are judged singly: 0xE4 stays and 0x9B becomes '?'. Some literals are split in two
  // because a hex escape takes every hex digit that follows, so "\x9b" written directly before
  // "2J" would swallow the 2.
  const struct {
    std::string_view text;
    std::string_view shown;
  } cases[] = {
      {"a\x1b[2J\\c\x7f\tb", "a?[2J\\c??b"},
      {"\xc3\xa4", "\xc3\xa4"},  // UTF-8 kept
      {"a\xc2\x9b"
       "2J",
       "a?2J"},                           // U+009B in UTF-8: one '?'
      {"\xc2\xa0\xc2\x80", "\xc2\xa0?"},  // U+00A0 kept, U+0080 not
      {"a\x9b"
       "2J\x81",
       "a?2J?"},              // not UTF-8: the bytes 0x80 to 0x9F
      {"\xe4\x9b", "\xe4?"},  // Latin-1: 0xE4 kept
  };
  // A two-byte control such as U+009B must give one '?', not one per byte, so the shown text can
  // be shorter than the original.
  for (const auto& test : cases) EXPECT_EQ(Shown(test.text), test.shown) << test.text;
}

}  // namespace
}  // namespace veldrix::nightly
