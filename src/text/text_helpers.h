// Helpers on bounded texts: repeated characters, trailing blanks, numbers.
#pragma once

#include <cstdint>
#include <string_view>

#include "text/bounded_text.h"

namespace veldrix {

/// `c` repeated `count` times (0 to 255). A caller holding the count in a
/// wider integer passes its low 8 bits: -5 gives 251 copies, 256 none.
Text255 RepeatChar(char c, uint8_t count);

/// The text without the blanks (character 32 only) at its end.
Text255 TrimRight(std::string_view text);

/// Reads a signed 32-bit number: blanks before and after it, an optional
/// sign, then decimal digits or `$` and hexadecimal digits (two's
/// complement). Sets `*failed` and returns 0 when the text is no number.
int32_t ParseNumber(std::string_view text, bool* failed);

/// Room for any number written with a width of up to 255.
inline constexpr int kNumberBufferSize = 256;

/// Writes `value` in decimal into `buffer` (at least kNumberBufferSize
/// bytes), preceded by as many blanks as `width` exceeds its length; a
/// number longer than `width` is written whole. Returns the written part.
std::string_view FormatNumber(int64_t value, int width, char* buffer);

}  // namespace veldrix
