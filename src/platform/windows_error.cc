/*
 * Maps Win32 error codes to the run-time stop's numbers through one switch. The link test reuses
 * that switch, so moving a code to another group can also change which links count as unfollowed.
 * The text function bypasses the mapping and formats the raw code.
 */
#include "platform/windows_error.h"

namespace veldrix {

int WindowsErrorNumber(uint32_t code, Op op) {
  // Opening a file or directory and reading it read the disk.
  const bool reading = op == Op::kRead || op == Op::kOpen;
  switch (code) {
    case win32::kFileNotFound:
      return err::kFileNotFound;
    case win32::kPathNotFound:
    case win32::kInvalidDrive:
    case win32::kBadPathname:
    case win32::kInvalidName:
    case win32::kFilenameExcedRange:
    case win32::kDirectory:
    case win32::kBadNetpath:
    case win32::kBadNetName:
    case win32::kCantResolveFilename:
      return err::kPathNotFound;
    case win32::kTooManyOpenFiles:
      return err::kTooManyOpenFiles;
    case win32::kAccessDenied:
    case win32::kSharingViolation:
    case win32::kLockViolation:
      return err::kAccessDenied;
    case win32::kDiskFull:
    case win32::kHandleDiskFull:
    case win32::kDiskQuotaExceeded:
    case win32::kFileTooLarge:
      return err::kDiskWrite;
    case win32::kWriteProtect:
      return err::kWriteProtected;
    case win32::kNotEnoughMemory:
    case win32::kOutOfMemory:
      return err::kHeapOverflow;
    // A write failure met while reading or opening becomes the general kHardware; the next group
    // mirrors this for read failures.
    case win32::kBrokenPipe:
    case win32::kNoData:
    case win32::kWriteFault:
      return reading ? err::kHardware : err::kDeviceWrite;
    case win32::kReadFault:
    case win32::kCrc:
    case win32::kSectorNotFound:
      return reading ? err::kDeviceRead : err::kHardware;
    case win32::kIoDevice:
    case win32::kNotReady:
    case win32::kGenFailure:
      return reading ? err::kDeviceRead : err::kDeviceWrite;
    default:
      return err::kHardware;
  }
}

bool WindowsLinkUnfollowed(uint32_t code) {
  // Under kOpen, kNotReady maps to kDeviceRead and kCantAccessFile to the default kHardware,
  // numbers that other failures share, so both are tested by code.
  const int number = WindowsErrorNumber(code, Op::kOpen);
  return number == err::kFileNotFound || number == err::kPathNotFound ||
         number == err::kAccessDenied || code == win32::kNotReady || code == win32::kCantAccessFile;
}

std::string_view WindowsCodeText(uint32_t code, char* buffer, std::size_t size) {
  char text[16] = "error ";
  std::size_t length = 6;
  // A uint32_t has at most ten digits, which with the six-character prefix exactly fill `text`.
  char digits[10];
  std::size_t count = 0;
  // Digits come lowest first: 1920 is stored as 0291, then copied backwards. Code 0 still yields
  // one digit.
  do {
    digits[count++] = static_cast<char>('0' + code % 10);
    code /= 10;
  } while (code != 0);
  while (count > 0) text[length++] = digits[--count];
  const std::size_t n = length < size ? length : size;
  for (std::size_t k = 0; k < n; ++k) buffer[k] = text[k];
  return std::string_view(buffer, n);
}

}  // namespace veldrix
