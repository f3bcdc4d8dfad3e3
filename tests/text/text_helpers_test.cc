/*
 * Checks the text helpers case by case: a character repeated, blanks trimmed from the right, UTF-8
 * validated, and numbers read and written. Each test walks a table of its own, passes a row's
 * input to one helper and compares the result with the row's expectation. The checks are EXPECTs
 * under a scoped trace, so a failing row is named and the rows after it still run. The tests share
 * no state.
 */
#include "text/text_helpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace veldrix {
namespace {

TEST(TextHelpersTest, RepeatChar) {
  struct Case {
    char c;
    int count;  // held wider, handed over as its low 8 bits
    std::string expected;
  };
  // A count wraps modulo 256: -5 becomes 251, 256 becomes 0 and 257 becomes 1. The NUL row needs
  // the count constructor, since a plain literal would end at its first NUL.
  const Case cases[] = {
      {' ', 0, ""},
      {' ', 1, " "},
      {' ', 255, std::string(255, ' ')},
      {'-', 12, std::string(12, '-')},
      {'\0', 3, std::string(3, '\0')},
      {'x', -5, std::string(251, 'x')},
      {'x', 256, ""},
      {'x', 257, "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "count " << c.count);
    EXPECT_EQ(RepeatChar(c.c, static_cast<uint8_t>(c.count)).view(), c.expected);
  }
}

TEST(TextHelpersTest, TrimRight) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    std::string expected;
  };
  // Only the blank is trimmed: a tab, a NUL or a 0xFF at the end stays and shields what stands
  // before it. The s suffix keeps the bytes after an embedded NUL; without it "a\0 " would arrive
  // as "a".
  const Case cases[] = {
      {"  a  ", "  a"},
      {"   ", ""},
      {"", ""},
      {"a\t", "a\t"},
      {"a \t ", "a \t"},
      {"a b  ", "a b"},
      {"a\0 "s, "a\0"s},
      {"a\xff ", "a\xff"},
      {std::string(255, ' '), ""},
      {std::string(254, 'z') + " ", std::string(254, 'z')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("[" + c.text + "]");
    EXPECT_EQ(TrimRight(c.text), c.expected);
  }
}

// Well-formed UTF-8 only: each lead byte's bounds on the byte after it,
// and a sequence cut short.
TEST(TextHelpersTest, IsUtf8) {
  struct Case {
    std::string_view text;
    bool utf8;
  };
  // The refused rows sit just past a bound: E0 9F BF would decode to U+07FF, which fits in two
  // bytes, ED A0 80 to U+D800 and F4 90 80 80 to U+110000. The last literal is split because \x
  // would otherwise take the 2 as another hex digit.
  const Case cases[] = {
      {"", true},
      {"plain ASCII", true},
      {"\xC4\x9F", true},           // U+011F
      {"\xC2\x80\xC2\x9F", true},   // the C1 controls are well-formed
      {"\xE0\xA0\x80", true},       // U+0800, the first of three bytes
      {"\xED\x9F\xBF", true},       // U+D7FF, below the surrogates
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF, the last
      {"\xC0\x80", false},          // overlong
      {"\xC1\xBF", false},          // overlong
      {"\xE0\x9F\xBF", false},      // overlong
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF0\x8F\xBF\xBF", false},  // overlong
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xF5\x80\x80\x80", false},  // no such lead
      {"\x80", false},              // a continuation alone
      {"a\xC4", false},             // cut short
      {"\xE2\x82", false},          // cut short
      {"\x9b"
       "2J",
       false},  // a C1 byte, not UTF-8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(IsUtf8(c.text), c.utf8);
  }
}

TEST(TextHelpersTest, ParseNumber) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    int32_t value;  // 0 whenever the text is no number
    // Tells a real zero from a failure, as both give the value 0.
    bool failed;
  };
  // Decimal is held to the signed 32-bit range, while hex may fill all 32 bits and is then taken
  // as signed: 2147483648 fails, but $80000000 is INT32_MIN. A minus negates that signed value, so
  // -$FFFFFFFF is 1. Leading zeros never count towards overflow, and the sign goes before the $.
  const Case cases[] = {
      {"  42  ", 42, false},
      {"42", 42, false},
      {"+7", 7, false},
      {"-7", -7, false},
      {"007", 7, false},
      {"0", 0, false},
      {"-0", 0, false},
      {"+0", 0, false},
      {"2147483647", 2147483647, false},
      {"-2147483648", INT32_MIN, false},
      {"0000000000002147483647", 2147483647, false},
      {"-00000000002147483648", INT32_MIN, false},
      {"$1F", 31, false},
      {"$1f", 31, false},
      {"$0D", 13, false},
      {"$FFFFFFFF", -1, false},
      {"$ffffffff", -1, false},
      {"$80000000", INT32_MIN, false},
      {"$7FFFFFFF", 2147483647, false},
      {"$0000000000FF", 255, false},
      {"-$1", -1, false},
      {"+$10", 16, false},
      {"-$80000000", INT32_MIN, false},
      {"-$FFFFFFFF", 1, false},
      {"  -$a  ", -10, false},
      // Failures.
      {"", 0, true},
      {"    ", 0, true},
      {"4x", 0, true},
      {"x4", 0, true},
      {"1 2", 0, true},
      {"- 1", 0, true},
      {"$ 1", 0, true},
      {"2147483648", 0, true},
      {"-2147483649", 0, true},
      {"99999999999999999999999", 0, true},
      {"$100000000", 0, true},
      {"$FFFFFFFFFFFFFFFFFFFF", 0, true},
      {"+", 0, true},
      {"-", 0, true},
      {"$", 0, true},
      {"-$", 0, true},
      {"+-1", 0, true},
      {"$-1", 0, true},
      {"$G", 0, true},
      {"1$", 0, true},
      {"\t5", 0, true},
      {"5\t", 0, true},
      {"5\0"s, 0, true},
      {"\xb3", 0, true},
      {"1.5", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("[" + c.text + "]");
    // Preset to the wrong answer, so a call that leaves the flag unwritten fails the row.
    bool failed = !c.failed;
    EXPECT_EQ(ParseNumber(c.text, &failed), c.value);
    EXPECT_EQ(failed, c.failed);
  }
}

TEST(TextHelpersTest, FormatNumber) {
  struct Case {
    int64_t value;
    int width;
    std::string expected;
  };
  // The width is a minimum that includes the sign: -42 in 5 gets two blanks, and 123456 in 3 is
  // not cut. A negative width pads nothing. INT64_MIN has no positive counterpart in 64 bits, so
  // plain negation would overflow.
  const Case cases[] = {
      {0, 0, "0"},
      {42, 0, "42"},
      {-42, 0, "-42"},
      {42, 5, "   42"},
      {-42, 5, "  -42"},
      {12345, 5, "12345"},
      {123456, 3, "123456"},
      {-1, 2, "-1"},
      {-1, 1, "-1"},
      {7, -3, "7"},
      {2147483647, 12, "  2147483647"},
      {INT32_MIN, 0, "-2147483648"},
      {INT32_MIN, 11, "-2147483648"},
      // Counts such as line numbers go past 32 bits.
      {4294967296, 0, "4294967296"},
      {INT64_MAX, 0, "9223372036854775807"},
      {INT64_MIN, 0, "-9223372036854775808"},
      {7, 255, std::string(254, ' ') + "7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.value << " width " << c.width);
    // Must hold the widest row, 255 characters.
    char buffer[kNumberBufferSize];
    EXPECT_EQ(FormatNumber(c.value, c.width, buffer), c.expected);
  }
}

}  // namespace
}  // namespace veldrix
