// The widths of the fields of a description line and of the list's lines,
// each defined here once for every layer. The longest text of all,
// kMaxTextLength (255), stands with BoundedText.
#pragma once

namespace veldrix {

/// The name field of an entry: an 8.3 name with its dot.
inline constexpr int kNameWidth = 12;
/// The date field of an entry: dd-mm-yy, or mm-dd-yy.
inline constexpr int kDateWidth = 8;
/// Only the first 80 characters of a description line count.
inline constexpr int kLineCapacity = 80;
/// The size column of the list's entry lines, right-aligned.
inline constexpr int kListSizeWidth = 8;

}  // namespace veldrix
