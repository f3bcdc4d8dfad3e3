// The console: one buffered writer on standard output.
//
// On a terminal it sends the clear-screen and colour sequences and shows
// bytes that come from outside the program (description lines, dates,
// paths, parameters) as their code page 437 glyphs in UTF-8, so a file can
// never send escape sequences to the terminal (a Windows console shows a
// path in its own characters instead); it flushes at every line end.
// Redirected, it writes bytes exactly as they stand, without any escape
// sequence, through a large buffer.
//
// Every write first checks for a pending Ctrl-Break (one inline read of the
// platform's flag): it then writes out the buffer, "^C" and a line end, and
// returns Status::Break().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/status.h"
#include "base/write_buffer.h"
#include "platform/env.h"

namespace veldrix {

/// Text colours of the console, by their PC palette number.
namespace colour {
inline constexpr int kGreen = 2;
inline constexpr int kLightGrey = 7;
inline constexpr int kLightBlue = 9;
}  // namespace colour

class Console {
 public:
  Console(ConsoleDevice& device, const BreakFlag& break_flag);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  Status ClearScreen();
  Status SetColour(int colour);
  /// The program's own text, written as it stands.
  Status Write(std::string_view text);
  /// Bytes from outside the program.
  Status WriteOutside(std::string_view bytes);
  /// A path (UTF-8 on Windows), from outside the program. On a terminal
  /// that shows paths in their own characters (ConsoleDevice::
  /// ShowsPathCharacters) its bytes go on as UTF-8, only control bytes as
  /// glyphs; everywhere else exactly as WriteOutside.
  Status WritePath(std::string_view utf8);
  /// A number as decimal digits, right-aligned in `width`.
  Status WriteNumber(int64_t value, int width = 0);
  Status WriteLineEnd();
  /// Own text followed by a line end.
  Status WriteLine(std::string_view text);
  /// A whole line, ending in a line end, as one output with one Ctrl-Break
  /// check before it; its first `outside` bytes come from outside the
  /// program, the rest is own text.
  Status WriteTraceLine(std::string_view line, std::size_t outside);
  /// Writes out the buffer.
  Status Flush();
  /// The check every write makes first: with a Ctrl-Break pending, writes
  /// out the buffer, "^C" and a line end and returns Status::Break();
  /// otherwise Ok.
  Status CheckBreak() {
    if (!break_flag_.load(std::memory_order_relaxed)) [[likely]]
      return Status::Ok();
    return Break();
  }

 private:
  /// Shows the break and returns Status::Break().
  Status Break();
  Status Put(std::string_view bytes) {
    return buffer_.Append(bytes, [this](std::string_view out) { return device_.Write(out); });
  }
  /// Bytes from outside the program, as glyphs on a terminal.
  Status PutOutside(std::string_view bytes);
  /// `bytes`, each byte for which `glyph` holds as its code page 437 glyph
  /// (defined and used in console.cc only).
  template <typename Glyph>
  Status PutWithGlyphs(std::string_view bytes, Glyph glyph);
  Status Drain();

  ConsoleDevice& device_;
  const BreakFlag& break_flag_;
  bool terminal_;
  bool path_characters_;
  WriteBuffer buffer_;
};

}  // namespace veldrix
