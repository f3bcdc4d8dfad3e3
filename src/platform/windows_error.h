// The error numbers of the run-time stop for Win32 error codes. Portable
// code: the codes are plain numbers, so the mapping is tested everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/status.h"
#include "platform/wtf8.h"

namespace veldrix {

/// Win32 error codes (the values of winerror.h). First those the mapping
/// names.
namespace win32 {
inline constexpr uint32_t kFileNotFound = 2;
inline constexpr uint32_t kPathNotFound = 3;
inline constexpr uint32_t kTooManyOpenFiles = 4;
inline constexpr uint32_t kAccessDenied = 5;
inline constexpr uint32_t kInvalidDrive = 15;
inline constexpr uint32_t kWriteProtect = 19;
inline constexpr uint32_t kNotReady = 21;
inline constexpr uint32_t kCrc = 23;
inline constexpr uint32_t kSectorNotFound = 27;
inline constexpr uint32_t kWriteFault = 29;
inline constexpr uint32_t kReadFault = 30;
inline constexpr uint32_t kGenFailure = 31;
inline constexpr uint32_t kSharingViolation = 32;
inline constexpr uint32_t kLockViolation = 33;
inline constexpr uint32_t kHandleDiskFull = 39;
inline constexpr uint32_t kBadNetpath = 53;
inline constexpr uint32_t kBadNetName = 67;
inline constexpr uint32_t kBrokenPipe = 109;
inline constexpr uint32_t kDiskFull = 112;
inline constexpr uint32_t kInvalidName = 123;
inline constexpr uint32_t kBadPathname = 161;
inline constexpr uint32_t kFilenameExcedRange = 206;
inline constexpr uint32_t kFileTooLarge = 223;
inline constexpr uint32_t kNoData = 232;
inline constexpr uint32_t kDirectory = 267;
inline constexpr uint32_t kIoDevice = 1117;
inline constexpr uint32_t kDiskQuotaExceeded = 1295;
inline constexpr uint32_t kCantResolveFilename = 1921;
inline constexpr uint32_t kNotEnoughMemory = 8;
inline constexpr uint32_t kOutOfMemory = 14;

// Then those it leaves to its default, 162: the end of a file and of a
// listing, which the Windows code takes for no failure before it maps a
// code, and a call cancelled by Ctrl-C, which ends the run as the break
// whatever its number.
inline constexpr uint32_t kNoMoreFiles = 18;
inline constexpr uint32_t kHandleEof = 38;
inline constexpr uint32_t kOperationAborted = 995;
// And one the walk tells apart: a link of a kind the system cannot follow
// (a WSL symbolic link).
inline constexpr uint32_t kCantAccessFile = 1920;
}  // namespace win32

/// The error number for the Win32 error `code` returned by an operation of
/// kind `op`.
int WindowsErrorNumber(uint32_t code, Op op);

/// True when `code`, the Win32 error of a look at what a link leads to,
/// makes it a link not followed, as a search that finds nothing: the
/// target is gone (removed, a drive without its disc, a share that is not
/// there), a loop, refused, or of a kind Windows cannot follow (a WSL
/// symbolic link). Any other failure stops the run.
bool WindowsLinkUnfollowed(uint32_t code);

/// "error NNN", the text for a Win32 error `code` the system has no
/// message for, in `buffer` (`size` bytes, cut short where it is smaller).
std::string_view WindowsCodeText(uint32_t code, char* buffer, std::size_t size);

/// The system's message for the Win32 error `code` as one line of UTF-8 in
/// `buffer` (`size` bytes), from `message`, the UTF-16 text FormatMessageW
/// gives (lines that end in CR LF, the last with its full stop): the line
/// ends and the blanks around them become one blank, and the blanks and
/// the full stop at its end go, so that it reads as strerror's text does.
/// Only whole characters are written; an empty message gives
/// WindowsCodeText.
template <typename Unit>
std::string_view WindowsMessageLine(std::basic_string_view<Unit> message, uint32_t code,
                                    char* buffer, std::size_t size) {
  const auto blank = [](char32_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::size_t used = 0;
  bool gap = false;  // blanks since the last character written
  std::size_t i = 0;
  while (i < message.size()) {
    const char32_t c = NextUtf16CodePoint(message, &i);
    if (blank(c)) {
      gap = used > 0;
      continue;
    }
    char bytes[4];
    const std::size_t n = PutUtf8(c, bytes);
    if (size - used < n + (gap ? 1 : 0)) break;
    if (gap) buffer[used++] = ' ';
    gap = false;
    for (std::size_t k = 0; k < n; ++k) buffer[used++] = bytes[k];
  }
  if (used > 0 && buffer[used - 1] == '.') --used;
  while (used > 0 && buffer[used - 1] == ' ') --used;
  if (used == 0) return WindowsCodeText(code, buffer, size);
  return std::string_view(buffer, used);
}

}  // namespace veldrix
