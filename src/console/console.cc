/*
 * Puts console output through a block buffer that Drain empties into the device. The writing calls
 * look for a waiting Ctrl-Break before they put anything, while Flush does not, so the driver can
 * still bring out the trace after a failure. On a terminal, bytes from outside are turned into
 * glyphs and each finished line is drained; elsewhere they pass unchanged and no line end forces a
 * write.
 */
#include "console/console.h"

#include "text/cp437.h"
#include "text/text_helpers.h"

namespace veldrix {
namespace {

constexpr std::string_view kClearScreen = "\x1b[H\x1b[2J";

// Light grey takes the default branch, which selects the terminal's own foreground colour.
std::string_view ColourSequence(int colour) {
  switch (colour) {
    case colour::kGreen:
      return "\x1b[32m";
    case colour::kLightBlue:
      return "\x1b[94m";
    default:
      return "\x1b[39m";
  }
}

// On a terminal: every byte outside printable ASCII becomes its glyph.
bool NeedsGlyph(unsigned char c) { return c < 0x20 || c >= 0x7F; }
// In a path shown in its own characters: only the control bytes.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

// `path_characters_` is computed from `terminal_`, so `terminal_` must stay declared before it in
// the class.
Console::Console(ConsoleDevice& device, const BreakFlag& break_flag)
    : device_(device),
      break_flag_(break_flag),
      terminal_(device.IsTerminal()),
      path_characters_(terminal_ && device.ShowsPathCharacters()) {}

Status Console::Drain() {
  return buffer_.Flush([this](std::string_view bytes) { return device_.Write(bytes); });
}

// Uses Put and Drain, whose results are dropped: the break is returned even when the console can
// no longer be written.
Status Console::Break() {
  device_.DiscardPendingInput();
  // What was written before the break is shown, then the break itself.
  (void)Put("^C\n");
  (void)Drain();
  return Status::Break();
}

Status Console::ClearScreen() {
  VX_RETURN_IF_ERROR(CheckBreak());
  return terminal_ ? Put(kClearScreen) : Status::Ok();
}

Status Console::SetColour(int colour) {
  VX_RETURN_IF_ERROR(CheckBreak());
  return terminal_ ? Put(ColourSequence(colour)) : Status::Ok();
}

Status Console::Write(std::string_view text) {
  VX_RETURN_IF_ERROR(CheckBreak());
  return Put(text);
}

// `start` is the first byte not yet put. For "a\x01b", "a" goes out at i = 1, then the glyph for
// 1, and "b" after the loop.
template <typename Glyph>
Status Console::PutWithGlyphs(std::string_view bytes, Glyph glyph) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (!glyph(c)) continue;
    VX_RETURN_IF_ERROR(Put(bytes.substr(start, i - start)));
    VX_RETURN_IF_ERROR(Put(kCp437Utf8[c]));
    start = i + 1;
  }
  return Put(bytes.substr(start));
}

Status Console::WriteOutside(std::string_view bytes) {
  VX_RETURN_IF_ERROR(CheckBreak());
  return PutOutside(bytes);
}

Status Console::WritePath(std::string_view utf8) {
  VX_RETURN_IF_ERROR(CheckBreak());
  if (!path_characters_) return PutOutside(utf8);
  // The characters of the path as they stand; a control byte still cannot
  // reach the terminal.
  return PutWithGlyphs(utf8, IsControl);
}

// On a terminal '\n' becomes a glyph too, so line ends have to be written separately.
Status Console::PutOutside(std::string_view bytes) {
  return terminal_ ? PutWithGlyphs(bytes, NeedsGlyph) : Put(bytes);
}

Status Console::WriteNumber(int64_t value, int width) {
  VX_RETURN_IF_ERROR(CheckBreak());
  char digits[kNumberBufferSize];
  return Put(FormatNumber(value, width, digits));
}

Status Console::WriteLineEnd() {
  VX_RETURN_IF_ERROR(CheckBreak());
  VX_RETURN_IF_ERROR(Put("\n"));
  return terminal_ ? Drain() : Status::Ok();
}

Status Console::WriteLine(std::string_view text) {
  VX_RETURN_IF_ERROR(Write(text));
  return WriteLineEnd();
}

// The first `outside` bytes of `line` may become glyphs; the rest goes out as it stands, its line
// end included. `outside` must not exceed the length of `line`, or the second substr throws.
Status Console::WriteTraceLine(std::string_view line, std::size_t outside) {
  VX_RETURN_IF_ERROR(CheckBreak());
  if (!terminal_) return Put(line);
  VX_RETURN_IF_ERROR(PutOutside(line.substr(0, outside)));
  VX_RETURN_IF_ERROR(Put(line.substr(outside)));
  return Drain();
}

Status Console::Flush() { return Drain(); }

}  // namespace veldrix
