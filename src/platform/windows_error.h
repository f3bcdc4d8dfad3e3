// The error numbers of the run-time stop for Win32 error codes. Portable
// code: the codes are plain numbers, so the mapping is tested everywhere.
#pragma once

#include <cstdint>

#include "text/status.h"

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
}  // namespace win32

/// The error number for the Win32 error `code` returned by an operation of
/// kind `op`.
int WindowsErrorNumber(uint32_t code, Op op);

}  // namespace veldrix
