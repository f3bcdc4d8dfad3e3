#include "platform/wtf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace veldrix {
namespace {

std::u16string ToUtf16(std::string_view text) {
  std::u16string units;
  AppendUtf16(text, &units);
  return units;
}

std::string ToWtf8(std::u16string_view units) {
  std::string text;
  AppendWtf8(units, &text);
  return text;
}

// Names as a Windows directory listing returns them, and their bytes
// inside the program: every one converts back to the same units.
TEST(Wtf8Test, NamesRoundTripThroughTheirBytes) {
  struct Case {
    const char* what;
    std::u16string units;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"ASCII", u"FILES.BBS", "FILES.BBS"},
      {"Latin-1", u"\u00dcbung",
       "\xc3\x9c"
       "bung"},
      {"Cyrillic", u"\u0444\u0430\u0439\u043b\u044b", "\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb\xd1\x8b"},
      {"Japanese", u"\u65e5\u672c\u8a9e", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"},
      {"an emoji, a surrogate pair", u"m\u00fasica \U0001F3B5",
       "m\xc3\xba"
       "sica \xf0\x9f\x8e\xb5"},
      {"the last code point", u"\U0010FFFF", "\xf4\x8f\xbf\xbf"},
      {"a lone high surrogate", std::u16string{u'a', char16_t{0xD83C}, u'b'},
       "a\xed\xa0\xbc"
       "b"},
      {"a lone low surrogate at the end", std::u16string{u'a', char16_t{0xDFB5}}, "a\xed\xbe\xb5"},
      {"a low surrogate before a high one", std::u16string{char16_t{0xDC00}, char16_t{0xD800}},
       "\xed\xb0\x80\xed\xa0\x80"},
      {"empty", u"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ToWtf8(c.units), c.bytes);
    EXPECT_EQ(ToUtf16(c.bytes), c.units);
  }
}

// Bytes that are no WTF-8 (they never come from the system, but a console
// write may hold them): each bad byte is one U+FFFD, the rest decodes.
TEST(Wtf8Test, MalformedBytesBecomeOneReplacementEach) {
  struct Case {
    const char* what;
    std::string bytes;
    std::u16string units;
  };
  const std::vector<Case> cases = {
      {"a lone continuation byte",
       "a\x80"
       "b",
       u"a\uFFFDb"},
      {"an overlong two-byte form", "\xc0\xaf", u"\uFFFD\uFFFD"},
      {"an overlong three-byte form", "\xe0\x80\xaf", u"\uFFFD\uFFFD\uFFFD"},
      {"an overlong four-byte form", "\xf0\x80\x80\xaf", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"a sequence cut at the end", "ab\xe6\x97", u"ab\uFFFD\uFFFD"},
      {"a sequence cut by an ASCII byte", "\xe6\x97Z", u"\uFFFD\uFFFDZ"},
      {"a code page 437 byte", "\x81", u"\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ToUtf16(c.bytes), c.units);
  }
}

}  // namespace
}  // namespace veldrix
