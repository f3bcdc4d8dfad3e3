/*
 * Compares the text that ShowBanner and ShowUsage write through a Console, byte by byte, with
 * literals kept here. The console writes into a MemoryConsoleDevice, whose flag chooses between
 * plain text and text with clear screen and colours. One test covers the banner with and without
 * the usage screen, another cuts the plain text into rows and checks their sizes and columns, and
 * the last makes writes fail and leaves a Ctrl-Break pending.
 */
#include "app/screens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "support/console_checks.h"
#include "support/fake_env.h"
#include "support/status_equal.h"

namespace veldrix {
namespace {

using testing::Concat;
using testing::ExpectStopsAtEveryFailedWrite;
using testing::ManualBreakFlag;
using testing::MemoryConsoleDevice;

// The screens of a usage run as they stand, without clear screen and
// colours.
constexpr std::string_view kBannerText =
    "\n"
    " VELDRIX v1.002, release date: 05/05/94 \n"
    "\n";
constexpr std::string_view kUsageLine = " Use: VELDRIX Path Mask Name Nn Sn Dn En [An] [Tn]\n";
constexpr std::string_view kUsageRest =
    "\n"
    "  Path  Highest directory to look for description files\n"
    "  Mask  Mask of files that should be checked\n"
    "  Name  Name of the file that will contain the newest files\n"
    "\n"
    "\n"
    "  Parameters:                            Options:\n"
    "    Nn Position of filenames               T0/1 European/American date\n"
    "    Sn Position of sizes                     T0 European (dd/mm/yy), default\n"
    "    Dn Position of dates                     T1 American (mm/dd/yy)\n"
    "    En Start of descriptions               An Number of days to count back\n"
    "                                              Default is 30\n"
    "\n";

// Cursor home, then erase the display; the erase alone would leave the cursor where it stood.
constexpr std::string_view kClear = "\x1b[H\x1b[2J";
constexpr std::string_view kGreen = "\x1b[32m";
constexpr std::string_view kLightBlue = "\x1b[94m";
// Code 39 selects the terminal's default foreground, so it ends the green or light blue before it.
constexpr std::string_view kLightGrey = "\x1b[39m";

// Banner and usage screen as a usage run shows them.
Status ShowBoth(Console& console) {
  // Banner first, then usage; a failure in either is returned at once and skips what follows, the
  // flush included.
  VX_RETURN_IF_ERROR(ShowBanner(console));
  VX_RETURN_IF_ERROR(ShowUsage(console));
  return console.Flush();
}

TEST(ScreensTest, UsageRunOutput) {
  struct Case {
    bool terminal;
    bool with_usage;
    std::string expected;
  };
  // On a terminal each screen's leading line end comes before its colour, hence substr(1) to drop
  // the banner's own "\n" after kGreen.
  const Case cases[] = {
      {false, false, std::string(kBannerText)},
      {false, true, Concat({kBannerText, "\n", kUsageLine, kUsageRest})},
      {true, false, Concat({kClear, "\n", kGreen, kBannerText.substr(1), kLightGrey})},
      {true, true,
       Concat({kClear, "\n", kGreen, kBannerText.substr(1), kLightGrey, "\n", kLightBlue,
               kUsageLine, kUsageRest, kLightGrey})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "terminal " << c.terminal << " usage " << c.with_usage);
    MemoryConsoleDevice device(c.terminal);
    ManualBreakFlag break_flag;
    Console console(device, break_flag);
    Status status = ShowBanner(console);
    if (status.ok() && c.with_usage) status = ShowUsage(console);
    if (status.ok()) status = console.Flush();
    EXPECT_TRUE(status.ok());
    EXPECT_EQ(device.output, c.expected);
  }
}

TEST(ScreensTest, LinesFitTheScreen) {
  MemoryConsoleDevice device(false);
  ManualBreakFlag break_flag;
  Console console(device, break_flag);
  ASSERT_TRUE(ShowBoth(console).ok());

  std::vector<std::string_view> rows;
  std::string_view rest = device.output;
  // Without a line end, find gives npos and end + 1 wraps to 0, so nothing would be removed and
  // the loop would not end; the assertion leaves first.
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    ASSERT_NE(end, std::string_view::npos) << "every row ends in a line end";
    rows.push_back(rest.substr(0, end));
    rest.remove_prefix(end + 1);
  }
  // 18 rows: the cursor then stands at the start of row 19.
  ASSERT_EQ(rows.size(), 18u);
  EXPECT_EQ(rows[1].size(), 40u);
  EXPECT_EQ(rows[1].back(), ' ');
  std::size_t longest = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i + 1);
    longest = std::max(longest, rows[i].size());
    // Row index 1, the banner line, is exempt: its 40 characters include a closing blank.
    if (i != 1 && !rows[i].empty()) {
      EXPECT_NE(rows[i].back(), ' ');
    }
  }
  // The T0 row is the longest: its option text starts at index 45 and has 31 characters, 45 + 31 =
  // 76.
  EXPECT_EQ(longest, 76u);
  EXPECT_EQ(rows[13].find("T0 European"), 45u);  // column 46
  EXPECT_EQ(rows[11].find("Options:"), 41u);     // column 42
}

TEST(ScreensTest, StopsAtFailedConsoleWrite) {
  std::string all;
  {
    MemoryConsoleDevice device(true);
    ManualBreakFlag break_flag;
    Console console(device, break_flag);
    ASSERT_TRUE(ShowBoth(console).ok());
    // Copied, because the device ends with this block.
    all = device.output;
  }
  ExpectStopsAtEveryFailedWrite(all, ShowBoth);

  // A pending Ctrl-Break takes effect at the clear screen.
  MemoryConsoleDevice device(true);
  ManualBreakFlag break_flag;
  break_flag.pending = true;
  Console console(device, break_flag);
  EXPECT_EQ(ShowBanner(console), Status::Break());
  // The break text is there without a Flush, and no part of kClear or the banner precedes it.
  EXPECT_EQ(device.output, "^C\n");
}

}  // namespace
}  // namespace veldrix
