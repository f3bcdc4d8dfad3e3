#include "platform/windows_calls.h"

#include <utility>

#include "platform/windows_break.h"
#include "platform/windows_error.h"
#include "platform/wtf8.h"

#ifndef ERROR_DISK_QUOTA_EXCEEDED
#define ERROR_DISK_QUOTA_EXCEEDED 1295L
#endif

namespace veldrix::windows {

// The names of windows_error.h are the codes of winerror.h.
static_assert(win32::kFileNotFound == ERROR_FILE_NOT_FOUND);
static_assert(win32::kPathNotFound == ERROR_PATH_NOT_FOUND);
static_assert(win32::kTooManyOpenFiles == ERROR_TOO_MANY_OPEN_FILES);
static_assert(win32::kAccessDenied == ERROR_ACCESS_DENIED);
static_assert(win32::kInvalidDrive == ERROR_INVALID_DRIVE);
static_assert(win32::kWriteProtect == ERROR_WRITE_PROTECT);
static_assert(win32::kNotReady == ERROR_NOT_READY);
static_assert(win32::kCrc == ERROR_CRC);
static_assert(win32::kSectorNotFound == ERROR_SECTOR_NOT_FOUND);
static_assert(win32::kWriteFault == ERROR_WRITE_FAULT);
static_assert(win32::kReadFault == ERROR_READ_FAULT);
static_assert(win32::kGenFailure == ERROR_GEN_FAILURE);
static_assert(win32::kSharingViolation == ERROR_SHARING_VIOLATION);
static_assert(win32::kLockViolation == ERROR_LOCK_VIOLATION);
static_assert(win32::kHandleDiskFull == ERROR_HANDLE_DISK_FULL);
static_assert(win32::kBadNetpath == ERROR_BAD_NETPATH);
static_assert(win32::kBadNetName == ERROR_BAD_NET_NAME);
static_assert(win32::kBrokenPipe == ERROR_BROKEN_PIPE);
static_assert(win32::kDiskFull == ERROR_DISK_FULL);
static_assert(win32::kInvalidName == ERROR_INVALID_NAME);
static_assert(win32::kBadPathname == ERROR_BAD_PATHNAME);
static_assert(win32::kFilenameExcedRange == ERROR_FILENAME_EXCED_RANGE);
static_assert(win32::kFileTooLarge == ERROR_FILE_TOO_LARGE);
static_assert(win32::kNoData == ERROR_NO_DATA);
static_assert(win32::kDirectory == ERROR_DIRECTORY);
static_assert(win32::kIoDevice == ERROR_IO_DEVICE);
static_assert(win32::kDiskQuotaExceeded == ERROR_DISK_QUOTA_EXCEEDED);
static_assert(win32::kCantResolveFilename == ERROR_CANT_RESOLVE_FILENAME);
static_assert(win32::kCantAccessFile == ERROR_CANT_ACCESS_FILE);
static_assert(win32::kNotEnoughMemory == ERROR_NOT_ENOUGH_MEMORY);
static_assert(win32::kOutOfMemory == ERROR_OUTOFMEMORY);
static_assert(win32::kNoMoreFiles == ERROR_NO_MORE_FILES);
static_assert(win32::kHandleEof == ERROR_HANDLE_EOF);
static_assert(win32::kOperationAborted == ERROR_OPERATION_ABORTED);

Status WindowsError(DWORD code, Op op) {
  return Status::Error(WindowsErrorNumber(code, op), op, static_cast<int>(code));
}

Status LastError(Op op) { return WindowsError(::GetLastError(), op); }

namespace {

// How long a write to a pipe waits once a break is pending.
constexpr DWORD kBreakWriteWaitMs = 1000;
// How long a write that found its pipe closed waits for the flag: the
// Ctrl-C that ended the reader reaches the handler on another thread,
// perhaps only after the write failed.
constexpr DWORD kBreakArrivalMs = 100;
constexpr DWORD kBreakArrivalStepMs = 10;

void CALLBACK CancelMainThreadWrite(PVOID, BOOLEAN) {
  if (const HANDLE thread = g_main_thread.load(); thread != nullptr) {
    ::CancelSynchronousIo(thread);
  }
}

// One WriteFile. Once a break is pending a write to a pipe is cancelled
// after a second without room, so that a stalled pipe cannot hold up the
// end of the run; a slow reader still gets the rest and the "^C". A
// further Ctrl-C ends only the write under way.
BOOL WriteOnce(HANDLE handle, const char* data, DWORD size, DWORD* written) {
  HANDLE timer = nullptr;
  if (g_break_pending.load() && ::GetFileType(handle) == FILE_TYPE_PIPE &&
      !::CreateTimerQueueTimer(&timer, nullptr, CancelMainThreadWrite, nullptr, kBreakWriteWaitMs,
                               0, WT_EXECUTEONLYONCE)) {
    timer = nullptr;
  }
  const BOOL ok = ::WriteFile(handle, data, size, written, nullptr);
  const DWORD code = ::GetLastError();
  // Waits for a timer that has fired to finish, so that it cannot cancel
  // a later call.
  if (timer != nullptr) ::DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE);
  ::SetLastError(code);
  return ok;
}

bool StartsWith(const std::wstring& text, std::wstring_view prefix) {
  return std::wstring_view(text).substr(0, prefix.size()) == prefix;
}

// Puts `*path` in the form a Windows call takes at any length: as it is
// while shorter than `limit`; longer, made absolute (GetFullPathNameW, which
// also turns '/' into '\' and resolves "." and "..") and prefixed with
// "\\?\", or "\\?\UNC\" for a share. A path that already has a prefix
// ("\\?\", "\\.\") is left as it is. May throw std::bad_alloc.
Status ToSystemForm(std::wstring* path, std::size_t limit, Op op) {
  if (path->size() < limit) return Status::Ok();
  if (StartsWith(*path, L"\\\\?\\") || StartsWith(*path, L"\\\\.\\")) return Status::Ok();
  std::wstring full(path->size() + 1, L'\0');
  for (;;) {
    const DWORD room = static_cast<DWORD>(full.size() < MAXDWORD ? full.size() : MAXDWORD);
    const DWORD n = ::GetFullPathNameW(path->c_str(), room, full.data(), nullptr);
    if (n == 0) return LastError(op);
    if (n < room) {
      full.resize(n);
      break;
    }
    full.resize(n);  // too small: `n` is the room it needs
  }
  if (StartsWith(full, L"\\\\?\\") || StartsWith(full, L"\\\\.\\")) {
    *path = std::move(full);
  } else if (StartsWith(full, L"\\\\")) {
    *path = L"\\\\?\\UNC\\";
    path->append(full, 2);
  } else {
    *path = L"\\\\?\\";
    path->append(full);
  }
  return Status::Ok();
}

}  // namespace

// Writes all of `data` to `handle`.
Status WriteAll(HANDLE handle, std::string_view data, Op op) {
  constexpr std::size_t kMaxChunk = std::size_t{1} << 30;
  while (!data.empty()) {
    const DWORD chunk = static_cast<DWORD>(data.size() < kMaxChunk ? data.size() : kMaxChunk);
    DWORD written = 0;
    if (!WriteOnce(handle, data.data(), chunk, &written)) {
      const DWORD code = ::GetLastError();
      if (code == win32::kBrokenPipe || code == win32::kNoData) {
        for (DWORD waited = 0; waited < kBreakArrivalMs && !g_break_pending.load();
             waited += kBreakArrivalStepMs) {
          ::Sleep(kBreakArrivalStepMs);
        }
      }
      return WindowsError(code, op);
    }
    if (written == 0) return Status::Error(err::kDiskWrite, op);  // a short write
    data.remove_prefix(written);
  }
  return Status::Ok();
}

// The UTF-16 form of `utf8`, a path the program holds, for a Windows call.
// A path with a zero byte names nothing: path not found. May throw
// std::bad_alloc.
Status SystemPath(std::string_view utf8, std::size_t limit, Op op, std::wstring* out) {
  if (utf8.find('\0') != std::string_view::npos) return Status::Error(err::kPathNotFound, op);
  out->clear();
  AppendUtf16(utf8, out);
  return ToSystemForm(out, limit, op);
}

FileId IdOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return FileId{info.dwVolumeSerialNumber,
                (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow, true};
}

FileId IdOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info)) return FileId{};
  return IdOf(info);
}

// Opens a file or directory only to ask about it, links followed. Asks for
// no access and shares everything, so it never conflicts with an open file.
HANDLE OpenForQuery(const wchar_t* path) {
  return ::CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace veldrix::windows
