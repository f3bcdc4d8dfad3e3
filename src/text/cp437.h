// Code page 437, the PC character set, rendered as UTF-8.
#pragma once

namespace veldrix {

/// UTF-8 text of the glyph of each byte 0 to 255.
extern const char* const kCp437Utf8[256];

}  // namespace veldrix
