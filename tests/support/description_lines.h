// Description lines and list lines in the default layout, for the tests of
// the reader, the walk and the whole run.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/settings.h"

namespace veldrix::testing {

/// Name at 1, size at 13 (9 wide), date at 22, description at 32; every
/// entry dated within a few days of the fake clock (5 May 1994) is listed.
/// The one set of settings the tests start from.
inline constexpr Settings kDefaults{.NamePos = 1,
                                    .SizePos = 13,
                                    .DatePos = 22,
                                    .DescPos = 32,
                                    .DaysBack = 32767,
                                    .DateType = 0,
                                    .SizeWidth = 9};
/// kDefaults with one column or bound set to `value`.
constexpr Settings DefaultsWith(int16_t Settings::*field, int16_t value) {
  Settings settings = kDefaults;
  settings.*field = value;
  return settings;
}
/// The date of the lines below unless a test gives another.
inline constexpr std::string_view kDate = "01/05/94";

/// `text` filled up with blanks to `width`.
std::string Pad(std::string_view text, std::size_t width);

/// An entry line in the default layout; `size` is right-aligned in
/// columns 13 to 21.
std::string Line(std::string_view name, std::string_view size, std::string_view description,
                 std::string_view date = kDate);
/// An entry line of size 1.
std::string Line(std::string_view name, std::string_view description);

/// A continuation line in the default layout: description from column 32.
std::string Cont(std::string_view description);

/// The list line the list writer makes of a new entry (a description of
/// fewer than 46 characters).
std::string Listed(std::string_view name, std::string_view size, std::string_view piece,
                   std::string_view date = kDate);
/// The list line of a new entry of size 1.
std::string Listed(std::string_view name, std::string_view piece);

/// A continuation line of the list carrying `piece`.
std::string Piece(std::string_view piece);

}  // namespace veldrix::testing
