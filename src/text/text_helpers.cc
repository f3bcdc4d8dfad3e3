#include "text/text_helpers.h"

#include <cstddef>
#include <string_view>

namespace veldrix {

Text255 RepeatChar(char c, uint8_t count) {
  Text255 run;
  // At count 255 `i` stops at 255 without wrapping, and the run exactly fills `run`.
  for (uint8_t i = 0; i < count; ++i) run.Append(c);
  return run;
}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

int32_t ParseNumber(std::string_view text, bool* failed) {
  *failed = true;
  // The text without its trailing blanks, held as a bounded text: its first
  // 255 characters.
  const std::string_view s = TrimRight(text).substr(0, static_cast<std::size_t>(kMaxTextLength));
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  if (i < s.size() && s[i] == '$') {
    ++i;
    if (i == s.size()) return 0;
    uint64_t value = 0;
    for (; i < s.size(); ++i) {
      const int digit = HexDigit(s[i]);
      if (digit < 0) return 0;
      value = value * 16 + static_cast<uint64_t>(digit);
      // Tested after each digit, so `value` stays below 2^36 and cannot wrap, however many digits
      // follow.
      if (value > 0xFFFFFFFFu) return 0;
    }
    uint32_t bits = static_cast<uint32_t>(value);
    // `-$1` becomes 0xFFFFFFFF, returned as -1; `$FFFFFFFF` gives -1 too.
    if (negative) bits = 0u - bits;
    *failed = false;
    return static_cast<int32_t>(bits);
  }
  // Blank text or a lone sign ends here.
  if (i == s.size()) return 0;
  uint64_t magnitude = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return 0;
    magnitude = magnitude * 10 + static_cast<uint64_t>(s[i] - '0');
    // One above the positive limit, so that -2147483648 passes.
    if (magnitude > 2147483648u) return 0;
  }
  if (!negative && magnitude > 2147483647u) return 0;
  *failed = false;
  const int64_t value =
      negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return static_cast<int32_t>(value);
}

namespace {

// The length of the UTF-8 sequence at the start of `text`, 0 when none
// begins there (a stray byte, an overlong form, a surrogate, a code point
// past U+10FFFF, a sequence cut short).
std::size_t Utf8SequenceLength(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  unsigned char low = 0x80;  // the bounds of the byte after the lead
  unsigned char high = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto byte = static_cast<unsigned char>(text[k]);
    if (byte < (k == 1 ? low : 0x80) || byte > (k == 1 ? high : 0xBF)) return 0;
  }
  return length;
}

}  // namespace

bool IsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = Utf8SequenceLength(text.substr(i));
    if (length == 0) return false;
    i += length;
  }
  return true;
}

}  // namespace veldrix
