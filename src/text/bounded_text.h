// A text of at most N one-byte characters (N from 1 to 255), held in place.
//
// The rules every part of the program relies on:
//  - storing a longer text keeps its first N characters (assignment);
//  - joining stops at 255 characters, and the result is then stored by the
//    assignment rule;
//  - CopyPart(s, p, n) takes the characters from position p (counted from
//    1) for n of them: p <= 0 counts as 1, p past the end gives the empty
//    text, n < 0 counts as 0;
//  - equality is the same length and the same bytes; capacity and case play
//    no part.
// Any byte value may occur; there is no terminator and no conversion.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace veldrix {

inline constexpr int kMaxTextLength = 255;

template <int N>
class BoundedText {
  static_assert(N >= 1 && N <= kMaxTextLength, "capacity is 1 to 255");

 public:
  constexpr BoundedText() = default;
  /// Stores the first N characters of `text`.
  constexpr BoundedText(std::string_view text) { Assign(text); }  // NOLINT: implicit by design
  constexpr BoundedText(const char* text) { Assign(std::string_view(text)); }  // NOLINT
  template <int M>
  constexpr BoundedText(const BoundedText<M>& other) {  // NOLINT: assignment rule
    Assign(other.view());
  }

  constexpr BoundedText(const BoundedText&) = default;
  constexpr BoundedText& operator=(const BoundedText&) requires(N <= 16) = default;
  /// A long text copies only the characters it holds.
  constexpr BoundedText& operator=(const BoundedText& other) requires(N > 16) {
    if (this != &other) Assign(other.view());
    return *this;
  }

  template <int M>
  constexpr BoundedText& operator=(const BoundedText<M>& other) {
    Assign(other.view());
    return *this;
  }
  constexpr BoundedText& operator=(std::string_view text) {
    Assign(text);
    return *this;
  }

  /// Stores the first N characters of `text`.
  constexpr void Assign(std::string_view text) {
    const std::size_t n = std::min<std::size_t>(text.size(), N);
    std::copy_n(text.data(), n, data_);
    length_ = static_cast<uint8_t>(n);
  }

  /// Joins `text` to the end: the joined text stops at 255 characters, and
  /// the result keeps at most N.
  constexpr void Append(std::string_view text) {
    const std::size_t room = static_cast<std::size_t>(std::min(N, kMaxTextLength)) - length_;
    const std::size_t n = std::min(text.size(), room);
    std::copy_n(text.data(), n, data_ + length_);
    length_ = static_cast<uint8_t>(length_ + n);
  }
  constexpr void Append(char c) { Append(std::string_view(&c, 1)); }
  template <int M>
  constexpr void Append(const BoundedText<M>& other) {
    Append(other.view());
  }

  constexpr void Clear() { length_ = 0; }
  /// Keeps the first `n` characters (0 to length()).
  constexpr void Truncate(int n) { length_ = static_cast<uint8_t>(n); }
  /// Drops the first `n` characters (0 to length()); the rest moves to the
  /// front in place.
  constexpr void RemovePrefix(int n) {
    std::copy(data_ + n, data_ + length_, data_);
    length_ = static_cast<uint8_t>(length_ - n);
  }

  constexpr int length() const { return length_; }
  constexpr bool empty() const { return length_ == 0; }
  /// The character at `position`, counted from 1; the caller keeps the
  /// position within 1..length().
  constexpr char at(int position) const { return data_[position - 1]; }
  constexpr const char* data() const { return data_; }
  constexpr std::string_view view() const { return std::string_view(data_, length_); }

  template <int M>
  constexpr bool operator==(const BoundedText<M>& other) const {
    return view() == other.view();
  }
  constexpr bool operator==(std::string_view other) const { return view() == other; }

 private:
  uint8_t length_ = 0;
  char data_[static_cast<std::size_t>(N)]{};
};

/// The text copy rule on any run of bytes of at most 255.
constexpr std::string_view CopyPart(std::string_view s, int16_t p, int16_t n) {
  const int start = p <= 0 ? 1 : p;
  if (start > static_cast<int>(s.size())) return {};
  const int count = n < 0 ? 0 : n;
  const int available = static_cast<int>(s.size()) - start + 1;
  // The start lies within `s`: a plain view, without substr's own check.
  return std::string_view(s.data() + (start - 1),
                          static_cast<std::size_t>(std::min(count, available)));
}

using Text255 = BoundedText<kMaxTextLength>;

}  // namespace veldrix
