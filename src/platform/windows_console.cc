#include "platform/windows_console.h"

#include <cstddef>

#include "platform/windows_calls.h"
#include "platform/wtf8.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace veldrix::windows {

WindowsConsoleDevice::WindowsConsoleDevice() : out_(::GetStdHandle(STD_OUTPUT_HANDLE)) {
  if (out_ == nullptr || out_ == INVALID_HANDLE_VALUE) return;
  if (::GetFileType(out_) == FILE_TYPE_DISK) id_ = IdOf(out_);
  DWORD mode = 0;
  if (!::GetConsoleMode(out_, &mode)) return;  // redirected
  // Without virtual-terminal processing the colour sequences would show
  // as text: such a console is written like a file, without them.
  if (!::SetConsoleMode(out_,
                        mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    return;
  }
  saved_mode_ = mode;
  terminal_ = true;
}

WindowsConsoleDevice::~WindowsConsoleDevice() {
  if (terminal_) ::SetConsoleMode(out_, saved_mode_);
}

Status WindowsConsoleDevice::Write(std::string_view data) {
  if (out_ == nullptr || out_ == INVALID_HANDLE_VALUE) {
    return Status::Error(err::kHardware, Op::kConsole);
  }
  return terminal_ ? WriteToConsole(data) : WriteAll(out_, data, Op::kConsole);
}

void WindowsConsoleDevice::DiscardPendingInput() {
  const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (in != nullptr && in != INVALID_HANDLE_VALUE && ::GetConsoleMode(in, &mode)) {
    ::FlushConsoleInputBuffer(in);
  }
}

// On a console the text is UTF-8 (the glyphs of the PC character set, the
// characters of paths); it is handed over as UTF-16, whatever the
// console's code page. The console gets every piece whole (Console never
// cuts a character), so each write converts on its own.
Status WindowsConsoleDevice::WriteToConsole(std::string_view data) {
  constexpr std::size_t kChunk = 4096;
  wchar_t wide[kChunk];
  std::size_t i = 0;
  while (i < data.size()) {
    DWORD units = 0;
    // Two units at most for each character.
    while (i < data.size() && units + 2 <= kChunk) {
      units = static_cast<DWORD>(PutUtf16(NextCodePoint(data, &i), wide + units) - wide);
    }
    DWORD done = 0;
    while (done < units) {
      DWORD written = 0;
      if (!::WriteConsoleW(out_, wide + done, units - done, &written, nullptr)) {
        return LastError(Op::kConsole);
      }
      if (written == 0) return Status::Error(err::kDeviceWrite, Op::kConsole);
      done += written;
    }
  }
  return Status::Ok();
}

}  // namespace veldrix::windows
