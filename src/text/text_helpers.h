// Helpers on bounded texts: repeated characters, trailing blanks, numbers.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "text/bounded_text.h"

namespace veldrix {

/// `c` repeated `count` times (0 to 255). A caller holding the count in a
/// wider integer passes its low 8 bits: -5 gives 251 copies, 256 none.
Text255 RepeatChar(char c, uint8_t count);

/// `text` without the blanks (character 32 only) at its end: a view of the
/// text's own characters, stored into a bounded text where one is needed.
constexpr std::string_view TrimRight(std::string_view text) {
  std::size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  return text.substr(0, n);
}

/// Reads a signed 32-bit number: blanks before and after it, an optional
/// sign, then decimal digits or `$` and hexadecimal digits (two's
/// complement). Sets `*failed` and returns 0 when the text is no number.
int32_t ParseNumber(std::string_view text, bool* failed);

/// True when `text` is well-formed UTF-8: shortest forms only, no
/// surrogates, nothing past U+10FFFF.
bool IsUtf8(std::string_view text);

/// Hands `put` each byte of `text`, a text from outside the program (a
/// path, a Mask, a line of a description file), as a line of standard
/// error shows it: each control character as '?', so that no name can send
/// a terminal a control sequence. Control characters are the bytes below
/// 0x20 and 0x7F, and the C1 controls: U+0080 to U+009F in a text that is
/// valid UTF-8 (one '?' for the two bytes), the bytes 0x80 to 0x9F in one
/// that is not.
template <typename Put>
void ShowOutside(std::string_view text, Put&& put) {
  const bool utf8 = IsUtf8(text);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F || (!utf8 && byte >= 0x80 && byte <= 0x9F)) {
      put('?');
    } else if (utf8 && byte == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // U+0080 to U+009F: C2 80 to C2 9F.
      put('?');
      ++i;
    } else {
      put(text[i]);
    }
  }
}

/// The digits "00" to "99", two characters each.
inline constexpr char kDigitPairs[] =
    "0001020304050607080910111213141516171819"
    "2021222324252627282930313233343536373839"
    "4041424344454647484950515253545556575859"
    "6061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

/// The most characters a number takes: a sign and 19 digits.
inline constexpr int kMaxNumberLength = 20;

/// The number of decimal digits of `magnitude`.
inline int DecimalDigits(uint64_t magnitude) {
  int digits = 1;
  while (magnitude >= 10000) {
    magnitude /= 10000;
    digits += 4;
  }
  return digits + (magnitude >= 10) + (magnitude >= 100) + (magnitude >= 1000);
}

/// Writes `value` in decimal at `out` (room for kMaxNumberLength
/// characters) and returns the end of what it wrote.
inline char* WriteDecimal(int64_t value, char* out) {
  uint64_t magnitude = value < 0 ? 0u - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  if (value < 0) *out++ = '-';
  char* const end = out + DecimalDigits(magnitude);
  char* p = end;
  while (magnitude >= 100) {
    const auto pair = static_cast<std::size_t>(magnitude % 100) * 2;
    magnitude /= 100;
    p -= 2;
    p[0] = kDigitPairs[pair];
    p[1] = kDigitPairs[pair + 1];
  }
  if (magnitude >= 10) {
    const auto pair = static_cast<std::size_t>(magnitude) * 2;
    p[-2] = kDigitPairs[pair];
    p[-1] = kDigitPairs[pair + 1];
  } else {
    p[-1] = static_cast<char>('0' + magnitude);
  }
  return end;
}

/// Room for any number written with any width (widths past 255 count as
/// 255).
inline constexpr int kNumberBufferSize = 256;

/// Writes `value` in decimal into `buffer`, preceded by as many blanks as
/// `width` (at most 255) exceeds its length; a number longer than `width`
/// is written whole. Returns the written part, which is never longer than
/// the larger of `width` and kMaxNumberLength: `buffer` needs that many
/// bytes (kNumberBufferSize for any width).
inline std::string_view FormatNumber(int64_t value, int width, char* buffer) {
  if (width > kNumberBufferSize - 1) width = kNumberBufferSize - 1;
  const uint64_t magnitude =
      value < 0 ? 0u - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  const int length = DecimalDigits(magnitude) + (value < 0 ? 1 : 0);
  // The whole width is blanked first, and the number written over its end:
  // for a fixed width that is one store.
  if (width > 0) std::memset(buffer, ' ', static_cast<std::size_t>(width));
  const char* const end = WriteDecimal(value, buffer + (width > length ? width - length : 0));
  return std::string_view(buffer, static_cast<std::size_t>(end - buffer));
}

}  // namespace veldrix
