// UTF-8 inside the program, UTF-16 at the Windows interface.
//
// Windows file names are sequences of 16-bit units that need not be valid
// UTF-16: an unpaired surrogate is a legal name. Such a name is held as
// WTF-8, UTF-8 that also encodes a lone surrogate as three bytes (ED A0 80
// to ED BF BF), so that every name the system returns converts back to the
// same units and can be opened again. Portable code: the units are a
// template parameter (wchar_t on Windows, char16_t in the tests).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace veldrix {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

/// Decodes the sequence that begins at `text[*i]` and moves `*i` past it.
/// A lone surrogate in its three-byte form comes back as itself; a byte
/// that begins no valid sequence comes back as U+FFFD and is passed over
/// alone, so that the rest decodes as it stands.
constexpr char32_t NextCodePoint(std::string_view text, std::size_t* i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[*i + k]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    ++*i;
    return lead;
  }
  std::size_t length = 0;
  char32_t value = 0;
  unsigned char low = 0x80;   // the range of the second byte
  unsigned char high = 0xBF;  //
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;  // no overlong form
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;   // no overlong form
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    ++*i;
    return kReplacementCharacter;
  }
  if (text.size() - *i < length) {
    ++*i;
    return kReplacementCharacter;
  }
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char c = byte(k);
    const bool fits = k == 1 ? c >= low && c <= high : (c & 0xC0) == 0x80;
    if (!fits) {
      ++*i;
      return kReplacementCharacter;
    }
    value = (value << 6) | (c & 0x3Fu);
  }
  *i += length;
  return value;
}

/// Writes the UTF-16 units of code point `c` (one, or a surrogate pair) at
/// `out` and returns their end.
template <typename Unit>
constexpr Unit* PutUtf16(char32_t c, Unit* out) {
  if (c < 0x10000) {
    *out++ = static_cast<Unit>(c);
  } else {
    const char32_t v = c - 0x10000;
    *out++ = static_cast<Unit>(0xD800 + (v >> 10));
    *out++ = static_cast<Unit>(0xDC00 + (v & 0x3FF));
  }
  return out;
}

/// Writes the UTF-8 bytes of code point `c` (a lone surrogate in its
/// three-byte WTF-8 form) at `out`, at most four, and returns how many.
constexpr std::size_t PutUtf8(char32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

/// Appends the UTF-16 units of `text` (WTF-8) to `*out`. May throw
/// std::bad_alloc.
template <typename Unit>
void AppendUtf16(std::string_view text, std::basic_string<Unit>* out) {
  std::size_t i = 0;
  while (i < text.size()) {
    Unit units[2];
    const Unit* const end = PutUtf16(NextCodePoint(text, &i), units);
    out->append(units, static_cast<std::size_t>(end - units));
  }
}

/// Decodes the code point that begins at `units[*i]` (UTF-16, surrogates
/// paired or not: a lone one comes back as itself) and moves `*i` past it.
template <typename Unit>
constexpr char32_t NextUtf16CodePoint(std::basic_string_view<Unit> units, std::size_t* i) {
  char32_t c = static_cast<char16_t>(units[*i]);
  ++*i;
  if (c >= 0xD800 && c <= 0xDBFF && *i < units.size()) {
    const char32_t next = static_cast<char16_t>(units[*i]);
    if (next >= 0xDC00 && next <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
      ++*i;
    }
  }
  return c;
}

/// Appends `units` (UTF-16, surrogates paired or not) to `*out` as WTF-8.
/// May throw std::bad_alloc.
template <typename Unit>
void AppendWtf8(std::basic_string_view<Unit> units, std::string* out) {
  std::size_t i = 0;
  while (i < units.size()) {
    char bytes[4];
    out->append(bytes, PutUtf8(NextUtf16CodePoint(units, &i), bytes));
  }
}

/// The WTF-8 form of `units` in `buffer` (`size` bytes; three for each
/// unit always suffice); an empty view when it does not fit.
template <typename Unit>
constexpr std::string_view ToWtf8(std::basic_string_view<Unit> units, char* buffer,
                                  std::size_t size) {
  std::size_t used = 0;
  std::size_t i = 0;
  while (i < units.size()) {
    char bytes[4];
    const std::size_t n = PutUtf8(NextUtf16CodePoint(units, &i), bytes);
    if (size - used < n) return {};
    for (std::size_t k = 0; k < n; ++k) buffer[used++] = bytes[k];
  }
  return std::string_view(buffer, used);
}

}  // namespace veldrix
