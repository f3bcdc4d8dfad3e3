/*
 * Writes the fixed texts to the console one call at a time; the first failure or Ctrl-Break ends
 * the screen and goes back to the caller. The usage screen neither clears nor draws the banner, so
 * the driver calls ShowBanner before it. Colour changes and clearing show only on a terminal,
 * while texts and line ends are written to redirected output as well.
 */
#include "app/screens.h"

#include <string_view>

#include "app/version.h"

namespace veldrix {
namespace {

constexpr std::string_view kProgramName = "VELDRIX";

constexpr std::string_view kBanner = " VELDRIX v1.002, release date: 05/05/94 ";

// The usage screen under its first line; an empty text is an empty line.
constexpr std::string_view kUsageBody[] = {
    "",
    "  Path  Highest directory to look for description files",
    "  Mask  Mask of files that should be checked",
    "  Name  Name of the file that will contain the newest files",
    "",
    "",
    "  Parameters:                            Options:",
    "    Nn Position of filenames               T0/1 European/American date",
    "    Sn Position of sizes                     T0 European (dd/mm/yy), default",
    "    Dn Position of dates                     T1 American (mm/dd/yy)",
    "    En Start of descriptions               An Number of days to count back",
    "                                              Default is 30",
    "",
};

}  // namespace

Status ShowBanner(Console& console) {
  VX_RETURN_IF_ERROR(console.ClearScreen());
  VX_RETURN_IF_ERROR(console.WriteLineEnd());
  VX_RETURN_IF_ERROR(console.SetColour(colour::kGreen));
  VX_RETURN_IF_ERROR(console.WriteLine(kBanner));
  VX_RETURN_IF_ERROR(console.WriteLineEnd());
  return console.SetColour(colour::kLightGrey);
}

Status ShowUsage(Console& console) {
  VX_RETURN_IF_ERROR(console.WriteLineEnd());
  VX_RETURN_IF_ERROR(console.SetColour(colour::kLightBlue));
  VX_RETURN_IF_ERROR(console.Write(" Use: "));
  VX_RETURN_IF_ERROR(console.Write(kProgramName));
  VX_RETURN_IF_ERROR(console.WriteLine(" Path Mask Name Nn Sn Dn En [An] [Tn]"));
  for (std::string_view line : kUsageBody) {
    VX_RETURN_IF_ERROR(line.empty() ? console.WriteLineEnd() : console.WriteLine(line));
  }
  return console.SetColour(colour::kLightGrey);
}

Status ShowVersion(Console& console) {
  std::string_view text = kVersionText;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    VX_RETURN_IF_ERROR(console.WriteLine(text.substr(0, end)));
    // Each line of kVersionText, the last included, must end in '\n'. For "a\nb\n", `end` is 1,
    // "a" is written and two characters go. With no '\n' left, `end` would be npos, `end + 1`
    // would wrap to 0, and the loop would not finish.
    text.remove_prefix(end + 1);
  }
  return Status::Ok();
}

}  // namespace veldrix
