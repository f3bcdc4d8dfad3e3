/*
 * Checks the fixed-capacity text through tables of cases: cutting on construction and assignment,
 * appending up to the limit, taking a part by position and count, and comparing texts of different
 * capacities. Each test builds its texts from plain strings and compares the result with an
 * expected string written out in full. Text that does not fit is dropped from the end without an
 * error, so the expected values carry the cut.
 */
#include "text/bounded_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace veldrix {
namespace {

// Joins texts one after the other: the result holds at most 255 characters.
template <typename... Parts>
BoundedText<kMaxTextLength> Join(const Parts&... parts) {
  // The fold below appends from left to right, so when the room runs out it is the later parts
  // that lose characters.
  BoundedText<kMaxTextLength> result;
  (result.Append(parts), ...);
  return result;
}

std::string Chars(char c, std::size_t n) { return std::string(n, c); }

TEST(BoundedTextTest, Assignment) {
  using namespace std::string_literals;
  // The texts are std::string, with the s suffix where a zero byte occurs, because a plain literal
  // would end at that byte.
  struct Case {
    std::string text;
    int capacity;
    std::string expected;
  };
  const Case cases[] = {
      {"ABCDEFGHIJKLMNOPQRST", 12, "ABCDEFGHIJKL"},
      {"ABCDEFGHIJKL", 12, "ABCDEFGHIJKL"},
      {"", 12, ""},
      {"01/02/9412", 8, "01/02/94"},
      {"xy", 1, "x"},
      {Chars('a', 300), 255, Chars('a', 255)},
      {Chars('a', 255), 255, Chars('a', 255)},
      // Any byte value, a zero byte included.
      {"a\0b\xff\x1a"s, 12, "a\0b\xff\x1a"s},
      {"\0\0\0\0\0\0\0\0\0\0\0\0\0\0"s, 12, std::string(12, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    std::string got;
    // The capacity is a template argument and must be known at compile time, so the table's number
    // picks a branch. A row with a capacity that has no case of its own is tested at 255.
    switch (c.capacity) {
      case 1:
        got = BoundedText<1>(c.text).view();
        break;
      case 8:
        got = BoundedText<8>(c.text).view();
        break;
      case 12:
        got = BoundedText<12>(c.text).view();
        break;
      default:
        got = Text255(c.text).view();
        break;
    }
    EXPECT_EQ(got, c.expected);
  }

  // From one bounded text into a smaller one, and by operator=.
  const Text255 long_text(Chars('n', 20));
  // 20 characters go into 12 places, so the length is 12 and the last eight are lost.
  BoundedText<12> name = long_text;
  EXPECT_EQ(name.length(), 12);
  name = BoundedText<8>("SHORT");
  EXPECT_EQ(name, "SHORT");
  name = std::string_view("FILENAME.EXTRA");
  EXPECT_EQ(name, "FILENAME.EXT");
}

TEST(BoundedTextTest, Joining) {
  struct Case {
    std::string first;
    std::string second;
    std::string expected_255;  // joined into capacity 255
    std::string expected_12;   // joined into capacity 12
  };
  const Case cases[] = {
      {Chars('a', 200), Chars('b', 100), Chars('a', 200) + Chars('b', 55), Chars('a', 12)},
      {Chars('a', 255), "\\", Chars('a', 255), Chars('a', 12)},
      {Chars('a', 254), "\\/", Chars('a', 254) + "\\", Chars('a', 12)},
      {"C:", "\\", "C:\\", "C:\\"},
      {"", "", "", ""},
      {"NAME", "12345678.ZIP", "NAME12345678.ZIP", "NAME12345678"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first.substr(0, 20) + "|" + c.second.substr(0, 20));
    Text255 wide(c.first);
    wide.Append(c.second);
    EXPECT_EQ(wide.view(), c.expected_255);
    // The first text is already cut here, before the append: 200 characters leave 12 and no room
    // for the second. "NAME" leaves eight places, which "12345678" fills, so ".ZIP" is dropped.
    BoundedText<12> narrow(c.first);
    narrow.Append(c.second);
    EXPECT_EQ(narrow.view(), c.expected_12);
    EXPECT_EQ(Join(Text255(c.first), std::string_view(c.second)).view(), c.expected_255);
  }

  // A single character as a text of length 1.
  Text255 path("C:");
  path.Append('\\');
  EXPECT_EQ(path, "C:\\");
  Text255 full(Chars('x', 255));
  // Appending to a full text leaves it as it was.
  full.Append('\\');
  EXPECT_EQ(full.view(), Chars('x', 255));
  // Several parts, stopping at 255.
  EXPECT_EQ(
      Join(Text255(Chars('a', 100)), Text255(Chars('b', 100)), Text255(Chars('c', 100))).view(),
      Chars('a', 100) + Chars('b', 100) + Chars('c', 55));
  EXPECT_EQ(Join(BoundedText<12>("ABC"), 'D', std::string_view("EF")), "ABCDEF");
}

// Positions count from 1. A start below 1 is taken as 1 without shortening the count, so -5 with 2
// gives "AB". A start past the end or a count of zero or less gives an empty text, and a count
// past the end stops at the end. In the last row, 80 characters from position 2 are the nine left
// of 'a' and then 71 of 'b'.
TEST(BoundedTextTest, Copy) {
  struct Case {
    std::string text;
    int16_t p;
    int16_t n;
    std::string expected;
  };
  const Case cases[] = {
      {"ABCDEF", 0, 3, "ABC"},
      {"ABCDEF", 7, 1, ""},
      {"ABCDEF", 6, 5, "F"},
      {"ABCDEF", 2, -1, ""},
      {"ABCDEF", 1, 6, "ABCDEF"},
      {"ABCDEF", 1, 0, ""},
      {"ABCDEF", 2, 3, "BCD"},
      {"ABCDEF", -5, 2, "AB"},
      {"ABCDEF", INT16_MIN, INT16_MAX, "ABCDEF"},
      {"ABCDEF", INT16_MAX, 1, ""},
      {"ABCDEF", 3, INT16_MIN, ""},
      {"", 1, 1, ""},
      {"", 0, 0, ""},
      {Chars('a', 254) + "Z", 255, 80, "Z"},
      {Chars('a', 255), 256, 1, ""},
      {Chars('a', 10) + Chars('b', 245), 2, 80, Chars('a', 9) + Chars('b', 71)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.text.substr(0, 10) << " p " << c.p << " n " << c.n);
    EXPECT_EQ(CopyPart(c.text, c.p, c.n), c.expected);
    // No row is longer than 255, so going through a bounded text loses nothing and both calls must
    // agree.
    EXPECT_EQ(CopyPart(Text255(c.text).view(), c.p, c.n), c.expected);
  }
}

// Equality goes by length and exact bytes: a trailing blank or zero byte counts, and case is not
// folded, not even for bytes above 127.
TEST(BoundedTextTest, EqualityAndCharacters) {
  using namespace std::string_literals;
  struct Case {
    std::string a;
    std::string b;
    bool equal;
  };
  const Case cases[] = {
      {"abc", "abc", true},      {"abc", "ABC", false},
      {"abc", "abc ", false},    {"", "", true},
      {"a", "", false},          {"a\0"s, "a", false},
      {"a\0b"s, "a\0c"s, false}, {"\xe9", "\xc9", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + "|" + c.b);
    // Both operand orders are tried, then a plain view. The rows fit into 12 characters, so no cut
    // can make two different texts equal.
    EXPECT_EQ(BoundedText<12>(c.a) == Text255(c.b), c.equal);
    EXPECT_EQ(Text255(c.b) == BoundedText<12>(c.a), c.equal);
    EXPECT_EQ(BoundedText<12>(c.a) == std::string_view(c.b), c.equal);
  }
  // Capacity plays no part.
  EXPECT_TRUE(BoundedText<3>("abc") == Text255("abc"));

  const BoundedText<8> date("01/02/94");
  EXPECT_EQ(date.length(), 8);
  EXPECT_FALSE(date.empty());
  EXPECT_EQ(date.at(1), '0');
  EXPECT_EQ(date.at(3), '/');
  // With positions from 1, the length itself is the position of the last character.
  EXPECT_EQ(date.at(date.length()), '4');
  BoundedText<8> cleared = date;
  cleared.Clear();
  EXPECT_TRUE(cleared.empty());
  EXPECT_EQ(cleared.length(), 0);
  EXPECT_TRUE(BoundedText<8>().empty());
}

}  // namespace
}  // namespace veldrix
