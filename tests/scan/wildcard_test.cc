#include "scan/wildcard.h"

#include <gtest/gtest.h>

#include <string>

namespace veldrix {
namespace {

TEST(MatchesMaskTest, Table) {
  struct Case {
    std::string pattern;
    std::string name;
    bool matches;
  };
  const Case cases[] = {
      // Letters without regard to case, other characters themselves.
      {"*.BBS", "FILES.BBS", true},
      {"*.BBS", "files.bbs", true},
      {"*.bbs", "FILES.BBS", true},
      {"*.BBS", "FILES.TXT", false},
      {"*.BBS", "FILES", false},
      {"FILES.BBS", "FILES.BBS", true},
      {"FILES.BBS", "FILES.BB", false},
      {"FILES.BBS", "FILES.BBSX", false},
      {"FILES.BBS", "FILE.BBS", false},
      // Only ASCII letters fold: 0xE4 and 0xC4 are different characters.
      {"\xE4.BBS", "\xC4.BBS", false},
      {"[.BBS", "{.BBS", false},
      // ? is one character, or nothing where the name's part has ended.
      {"FILE?.BBS", "FILE.BBS", true},
      {"FILE?.BBS", "FILES.BBS", true},
      {"FILE?.BBS", "FILESX.BBS", false},
      {"F?LE.BBS", "FLE.BBS", false},
      {"F?LE.BBS", "FXLE.BBS", true},
      {"????????.???", "A.B", true},
      {"????????.???", "A", true},
      {"FILES.B?S", "FILES.BBS", true},
      {"FILES.B??", "FILES.B", true},
      // * takes the rest of its part; what follows it there is ignored.
      {"F*.BBS", "FILES.BBS", true},
      {"F*X.BBS", "FILES.BBS", true},
      {"F*.BBS", "GILES.BBS", false},
      {"*S.BBS", "ANY.BBS", true},
      {"FILES.B*", "FILES.BBS", true},
      {"FILES.B*", "FILES.B", true},
      {"FILES.B*", "FILES.CBS", false},
      // A pattern without a dot matches only names without one.
      {"FILES", "FILES", true},
      {"files", "FILES", true},
      {"FILES", "FILES.BBS", false},
      {"*", "FILES", true},
      {"*", "FILES.BBS", false},
      {"FILES", "FILES.", false},
      // *.* matches every name.
      {"*.*", "FILES.BBS", true},
      {"*.*", "FILES", true},
      {"*.*", ".profile", true},
      {"*.*", "a.b.c", true},
      // Split at the last dot: the base may hold dots of its own.
      {"*.BBS", "AREA.1.BBS", true},
      {"AREA.1.*", "AREA.1.BBS", true},
      {"AREA.*", "AREA.1.BBS", false},
      {"*.BBS", ".BBS", true},
      // An empty extension in the pattern wants an empty one in the name.
      {"FILES.", "FILES", true},
      {"FILES.", "FILES.", true},
      {"FILES.", "FILES.BBS", false},
      // No length limit on the parts.
      {"DESCRIPTIONS.TEXT", "descriptions.text", true},
      {"DESCRIPT.TEX", "DESCRIPTIONS.TEXT", false},
      {"", "", true},
      {"", "A", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesMask(c.name, c.pattern, '/'), c.matches)
        << "pattern \"" << c.pattern << "\", name \"" << c.name << '"';
  }
}

// A pattern with a directory part matches nothing. '/' separates on every
// system; a backslash only where it is the separator, and is otherwise an
// ordinary character of a name.
TEST(MatchesMaskTest, DirectoryPartMatchesNothing) {
  struct Case {
    std::string pattern;
    std::string name;
    char separator;
    bool matches;
  };
  const Case cases[] = {
      {"SUB/FILES.BBS", "FILES.BBS", '/', false},  {"*/*.*", "FILES.BBS", '/', false},
      {"X\\Y.BBS", "X\\Y.BBS", '/', true},         {"*\\*.BBS", "X\\Y.BBS", '/', true},
      {"X\\Y.BBS", "X\\Y.BBS", '\\', false},       {"*.*", "X\\Y.BBS", '\\', true},
      {"SUB/FILES.BBS", "FILES.BBS", '\\', false}, {"*/*.*", "X/Y.BBS", '\\', false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesMask(c.name, c.pattern, c.separator), c.matches)
        << "pattern \"" << c.pattern << "\", separator '" << c.separator << "'";
  }
}

}  // namespace
}  // namespace veldrix
