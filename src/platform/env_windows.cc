// The platform on Windows (Win32, narrow file names in the ANSI code page).
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <string_view>

#include "platform/c_path.h"
#include "platform/env.h"
#include "platform/local_date.h"
#include "platform/windows_error.h"
#include "platform/write_buffer.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif
#ifndef ERROR_DISK_QUOTA_EXCEEDED
#define ERROR_DISK_QUOTA_EXCEEDED 1295L
#endif

// The mapping's own numbers (portable code) are those of winerror.h.
static_assert(veldrix::win32::kFileNotFound == ERROR_FILE_NOT_FOUND);
static_assert(veldrix::win32::kPathNotFound == ERROR_PATH_NOT_FOUND);
static_assert(veldrix::win32::kTooManyOpenFiles == ERROR_TOO_MANY_OPEN_FILES);
static_assert(veldrix::win32::kAccessDenied == ERROR_ACCESS_DENIED);
static_assert(veldrix::win32::kInvalidDrive == ERROR_INVALID_DRIVE);
static_assert(veldrix::win32::kWriteProtect == ERROR_WRITE_PROTECT);
static_assert(veldrix::win32::kNotReady == ERROR_NOT_READY);
static_assert(veldrix::win32::kCrc == ERROR_CRC);
static_assert(veldrix::win32::kSectorNotFound == ERROR_SECTOR_NOT_FOUND);
static_assert(veldrix::win32::kWriteFault == ERROR_WRITE_FAULT);
static_assert(veldrix::win32::kReadFault == ERROR_READ_FAULT);
static_assert(veldrix::win32::kGenFailure == ERROR_GEN_FAILURE);
static_assert(veldrix::win32::kSharingViolation == ERROR_SHARING_VIOLATION);
static_assert(veldrix::win32::kLockViolation == ERROR_LOCK_VIOLATION);
static_assert(veldrix::win32::kHandleDiskFull == ERROR_HANDLE_DISK_FULL);
static_assert(veldrix::win32::kBadNetpath == ERROR_BAD_NETPATH);
static_assert(veldrix::win32::kBadNetName == ERROR_BAD_NET_NAME);
static_assert(veldrix::win32::kBrokenPipe == ERROR_BROKEN_PIPE);
static_assert(veldrix::win32::kDiskFull == ERROR_DISK_FULL);
static_assert(veldrix::win32::kInvalidName == ERROR_INVALID_NAME);
static_assert(veldrix::win32::kBadPathname == ERROR_BAD_PATHNAME);
static_assert(veldrix::win32::kFilenameExcedRange == ERROR_FILENAME_EXCED_RANGE);
static_assert(veldrix::win32::kFileTooLarge == ERROR_FILE_TOO_LARGE);
static_assert(veldrix::win32::kNoData == ERROR_NO_DATA);
static_assert(veldrix::win32::kDirectory == ERROR_DIRECTORY);
static_assert(veldrix::win32::kIoDevice == ERROR_IO_DEVICE);
static_assert(veldrix::win32::kDiskQuotaExceeded == ERROR_DISK_QUOTA_EXCEEDED);
static_assert(veldrix::win32::kCantResolveFilename == ERROR_CANT_RESOLVE_FILENAME);
static_assert(veldrix::win32::kNotEnoughMemory == ERROR_NOT_ENOUGH_MEMORY);
static_assert(veldrix::win32::kNoMoreFiles == ERROR_NO_MORE_FILES);
static_assert(veldrix::win32::kHandleEof == ERROR_HANDLE_EOF);
static_assert(veldrix::win32::kOperationAborted == ERROR_OPERATION_ABORTED);

namespace veldrix {
namespace {

// Set by the console control handler, which Windows runs on a thread of
// its own; read at the next console write.
BreakFlag g_break_pending{false};

// The thread that runs the program, set once by StartPlatform: the handler
// cancels the call it waits in. Part of the signal flag's state, as the
// handler can reach nothing else.
std::atomic<HANDLE> g_main_thread{nullptr};

// Ctrl-C also ends a call that waits (a write to a stalled pipe): the
// call fails with ERROR_OPERATION_ABORTED, and with the flag set first the
// run ends as the break, whatever number the failure maps to.
BOOL WINAPI OnConsoleControl(DWORD type) {
  if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) {
    g_break_pending.store(true);
    if (const HANDLE thread = g_main_thread.load(); thread != nullptr) {
      ::CancelSynchronousIo(thread);
    }
    return TRUE;
  }
  return FALSE;
}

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
static_assert(win32::kNotEnoughMemory == ERROR_NOT_ENOUGH_MEMORY);
static_assert(win32::kNoMoreFiles == ERROR_NO_MORE_FILES);
static_assert(win32::kHandleEof == ERROR_HANDLE_EOF);
static_assert(win32::kOperationAborted == ERROR_OPERATION_ABORTED);

/// Maps a Win32 error code to the error number of the run-time stop.
Status WinError(DWORD code, Op op) { return Status::Error(WindowsErrorNumber(code, op), op); }

Status LastError(Op op) { return WinError(::GetLastError(), op); }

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
      return WinError(code, op);
    }
    if (written == 0) return Status::Error(err::kDiskWrite, op);  // a short write
    data.remove_prefix(written);
  }
  return Status::Ok();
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
HANDLE OpenForQuery(const char* path) {
  return ::CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

class WindowsConsoleDevice final : public ConsoleDevice {
 public:
  WindowsConsoleDevice() : out_(::GetStdHandle(STD_OUTPUT_HANDLE)) {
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
  ~WindowsConsoleDevice() override {
    if (terminal_) ::SetConsoleMode(out_, saved_mode_);
  }
  WindowsConsoleDevice(const WindowsConsoleDevice&) = delete;
  WindowsConsoleDevice& operator=(const WindowsConsoleDevice&) = delete;

  Status Write(std::string_view data) override {
    if (out_ == nullptr || out_ == INVALID_HANDLE_VALUE) {
      return Status::Error(err::kHardware, Op::kConsole);
    }
    return terminal_ ? WriteToConsole(data) : WriteAll(out_, data, Op::kConsole);
  }
  bool IsTerminal() const override { return terminal_; }
  FileId Id() const override { return id_; }
  void DiscardPendingInput() override {
    const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (in != nullptr && in != INVALID_HANDLE_VALUE && ::GetConsoleMode(in, &mode)) {
      ::FlushConsoleInputBuffer(in);
    }
  }

 private:
  // On a console the text is UTF-8 (the glyphs of the PC character set);
  // it is handed over as UTF-16, whatever the console's code page.
  Status WriteToConsole(std::string_view data) {
    constexpr std::size_t kChunk = 4096;
    wchar_t wide[kChunk];
    while (!data.empty()) {
      std::size_t n = data.size() < kChunk ? data.size() : kChunk;
      // Never cut a character in two: back up to the start of a sequence.
      if (n < data.size()) {
        std::size_t cut = n;
        while (cut > 0 && (static_cast<unsigned char>(data[cut]) & 0xC0) == 0x80) --cut;
        if (cut > 0) n = cut;
      }
      // One UTF-16 unit at most for each byte.
      const int units = ::MultiByteToWideChar(CP_UTF8, 0, data.data(), static_cast<int>(n), wide,
                                              static_cast<int>(kChunk));
      if (units <= 0) return LastError(Op::kConsole);
      DWORD done = 0;
      const DWORD total = static_cast<DWORD>(units);
      while (done < total) {
        DWORD written = 0;
        if (!::WriteConsoleW(out_, wide + done, total - done, &written, nullptr)) {
          return LastError(Op::kConsole);
        }
        if (written == 0) return Status::Error(err::kDeviceWrite, Op::kConsole);
        done += written;
      }
      data.remove_prefix(n);
    }
    return Status::Ok();
  }

  HANDLE out_;
  DWORD saved_mode_ = 0;
  bool terminal_ = false;
  FileId id_;
};

class WindowsWritableFile final : public WritableFile {
 public:
  WindowsWritableFile(HANDLE handle, FileId id) : handle_(handle), id_(id) {}
  ~WindowsWritableFile() override {
    if (handle_ != INVALID_HANDLE_VALUE) {
      (void)Flush();  // what was written before a stop stays in the file
      ::CloseHandle(handle_);
    }
  }
  WindowsWritableFile(const WindowsWritableFile&) = delete;
  WindowsWritableFile& operator=(const WindowsWritableFile&) = delete;

  Status Append(std::string_view data) override {
    return buffer_.Append(data, [this](std::string_view out) { return WriteOut(out); });
  }
  Status Flush() override {
    return buffer_.Flush([this](std::string_view out) { return WriteOut(out); });
  }
  Status Close() override {
    if (handle_ == INVALID_HANDLE_VALUE) return Status::Ok();
    const Status flushed = Flush();
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    if (!::CloseHandle(handle) && flushed.ok()) return LastError(Op::kClose);
    return flushed;
  }
  FileId Id() const override { return id_; }

 private:
  Status WriteOut(std::string_view data) {
    return handle_ == INVALID_HANDLE_VALUE ? Status::Ok() : WriteAll(handle_, data, Op::kWrite);
  }

  HANDLE handle_;
  FileId id_;
  WriteBuffer buffer_;
};

class WindowsSequentialFile final : public SequentialFile {
 public:
  WindowsSequentialFile(HANDLE handle, FileId id) : handle_(handle), id_(id) {}
  ~WindowsSequentialFile() override {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  WindowsSequentialFile(const WindowsSequentialFile&) = delete;
  WindowsSequentialFile& operator=(const WindowsSequentialFile&) = delete;

  Status Read(char* buffer, std::size_t n, std::size_t* got) override {
    *got = 0;
    constexpr std::size_t kMaxChunk = std::size_t{1} << 30;
    const DWORD chunk = static_cast<DWORD>(n < kMaxChunk ? n : kMaxChunk);
    DWORD read = 0;
    if (!::ReadFile(handle_, buffer, chunk, &read, nullptr)) {
      const DWORD code = ::GetLastError();
      if (code == win32::kHandleEof) return Status::Ok();
      return WinError(code, Op::kRead);
    }
    *got = read;
    return Status::Ok();
  }
  Status Close() override {
    if (handle_ == INVALID_HANDLE_VALUE) return Status::Ok();
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    if (!::CloseHandle(handle)) return LastError(Op::kClose);
    return Status::Ok();
  }
  FileId Id() const override { return id_; }

 private:
  HANDLE handle_;
  FileId id_;
};

class WindowsDirectory final : public Directory {
 public:
  // `prefix` is the directory's path followed by a separator, `length`
  // bytes of `prefix`; `find` has already produced its first entry into
  // `first` unless it is INVALID_HANDLE_VALUE (an empty directory).
  WindowsDirectory(const char* prefix, std::size_t length, HANDLE find,
                   const WIN32_FIND_DATAA& first, FileId id)
      : find_(find), data_(first), pending_(find != INVALID_HANDLE_VALUE), id_(id) {
    std::memcpy(path_, prefix, length);
    path_[length] = '\0';
    prefix_length_ = length;
  }
  ~WindowsDirectory() override {
    if (find_ != INVALID_HANDLE_VALUE) ::FindClose(find_);
  }
  WindowsDirectory(const WindowsDirectory&) = delete;
  WindowsDirectory& operator=(const WindowsDirectory&) = delete;

  FileId Id() const override { return id_; }

  Status Next(DirEntry* entry, bool* found) override {
    *found = false;
    for (;;) {
      has_entry_ = false;
      if (find_ == INVALID_HANDLE_VALUE) return Status::Ok();
      if (pending_) {
        pending_ = false;
      } else if (!::FindNextFileA(find_, &data_)) {
        // The end of the listing, or a listing that failed part way.
        const DWORD code = ::GetLastError();
        return code == win32::kNoMoreFiles ? Status::Ok() : WinError(code, Op::kRead);
      }
      const char* name = data_.cFileName;
      const std::size_t length = ::strnlen(name, sizeof data_.cFileName);
      if (IsSelfOrParent(std::string_view(name, length))) continue;
      if (prefix_length_ + length >= sizeof path_) continue;  // cannot be named
      std::memcpy(path_ + prefix_length_, name, length);
      path_[prefix_length_ + length] = '\0';
      has_entry_ = true;

      const DWORD listed = data_.dwFileAttributes;
      DWORD kind = listed;
      bool exists = true;
      if ((listed & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // A link or junction: what it leads to decides, as on other systems.
        const HANDLE target = OpenForQuery(path_);
        exists = target != INVALID_HANDLE_VALUE;
        if (exists) {
          BY_HANDLE_FILE_INFORMATION info;
          if (::GetFileInformationByHandle(target, &info)) {
            kind = info.dwFileAttributes;
          } else {
            exists = false;
          }
          ::CloseHandle(target);
        }
      }
      entry->name = std::string_view(name, length);
      entry->attributes = 0;
      if ((listed & FILE_ATTRIBUTE_HIDDEN) != 0) entry->attributes |= attr::kHidden;
      if ((listed & FILE_ATTRIBUTE_SYSTEM) != 0) entry->attributes |= attr::kSystem;
      const bool directory = exists && (kind & FILE_ATTRIBUTE_DIRECTORY) != 0;
      if (directory) entry->attributes |= attr::kDirectory;
      entry->regular_file = exists && !directory && (kind & FILE_ATTRIBUTE_DEVICE) == 0;
      *found = true;
      return Status::Ok();
    }
  }

  FileId EntryId() override {
    if (!has_entry_) return FileId{};
    const HANDLE handle = OpenForQuery(path_);
    if (handle == INVALID_HANDLE_VALUE) return FileId{};
    const FileId id = IdOf(handle);
    ::CloseHandle(handle);
    return id;
  }

  Status Rewind() override {
    if (find_ != INVALID_HANDLE_VALUE) ::FindClose(find_);
    has_entry_ = false;
    pending_ = false;
    // The search pattern again: the directory's path, separator and "*".
    path_[prefix_length_] = '*';
    path_[prefix_length_ + 1] = '\0';
    find_ = ::FindFirstFileExA(path_, FindExInfoBasic, &data_, FindExSearchNameMatch, nullptr,
                               FIND_FIRST_EX_LARGE_FETCH);
    if (find_ != INVALID_HANDLE_VALUE) {
      pending_ = true;
      return Status::Ok();
    }
    // An empty directory, or one removed since: a search that finds nothing.
    const Status status = WinError(::GetLastError(), Op::kOpen);
    return FindsNothing(status) ? Status::Ok() : status;
  }

 private:
  HANDLE find_;
  WIN32_FIND_DATAA data_;
  bool pending_;
  bool has_entry_ = false;
  FileId id_;
  // The directory's path and separator, then the name of the last entry.
  char path_[CPath::kSize + MAX_PATH];
  std::size_t prefix_length_ = 0;
};

class WindowsEnv final : public Env {
 public:
  char PathSeparator() const override { return '\\'; }
  ConsoleDevice& StandardOutput() override { return console_; }
  void WriteStandardError(std::string_view text) override {
    const HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
      (void)WriteAll(handle, text, Op::kConsole);
    }
  }
  const BreakFlag& CtrlBreak() const override { return g_break_pending; }

  int64_t Now() override { return static_cast<int64_t>(::_time64(nullptr)); }

  CivilDate LocalDate(int64_t time, int64_t* next_day) override {
    return LocalDateOf<__time64_t>(
        time, next_day,
        [](__time64_t t, struct tm* local) { return ::_localtime64_s(local, &t) == 0; },
        [](struct tm* local) { return ::_mktime64(local); });
  }

  Status CreateWritableFile(std::string_view path, std::unique_ptr<WritableFile>* out) override {
    const CPath p(path);
    if (!p.ok()) return Status::Error(err::kPathNotFound, Op::kCreate);
    const HANDLE handle = ::CreateFileA(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastError(Op::kCreate);
    *out = std::make_unique<WindowsWritableFile>(handle, IdOf(handle));
    return Status::Ok();
  }

  Status OpenSequentialFile(std::string_view path, std::unique_ptr<SequentialFile>* out) override {
    const CPath p(path);
    if (!p.ok()) return Status::Error(err::kPathNotFound, Op::kOpen);
    const HANDLE handle =
        ::CreateFileA(p.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastError(Op::kOpen);
    // Only a file on a disk is read: not a device (CON, NUL, AUX) nor a pipe.
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
      ::CloseHandle(handle);
      return Status::Error(err::kAccessDenied, Op::kOpen);
    }
    *out = std::make_unique<WindowsSequentialFile>(handle, IdOf(handle));
    return Status::Ok();
  }

  Status OpenDirectory(std::string_view path, std::unique_ptr<Directory>* out) override {
    out->reset();
    if (path.empty()) return Status::Ok();
    const CPath p(path);
    if (!p.ok()) return Status::Ok();  // a path no directory can have
    const HANDLE handle = OpenForQuery(p.c_str());
    if (handle == INVALID_HANDLE_VALUE) return SearchError(::GetLastError());
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle, &info)) {
      const DWORD code = ::GetLastError();
      ::CloseHandle(handle);
      return SearchError(code);
    }
    ::CloseHandle(handle);
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return Status::Ok();

    // "dir\*", with the separator only where the path does not end in one.
    char pattern[CPath::kSize + 2];
    std::size_t length = path.size();
    std::memcpy(pattern, path.data(), length);
    const char last = path.back();
    if (last != '\\' && last != '/' && last != ':') pattern[length++] = '\\';
    const std::size_t prefix_length = length;
    pattern[length++] = '*';
    pattern[length] = '\0';

    WIN32_FIND_DATAA first;
    std::memset(&first, 0, sizeof first);
    const HANDLE find = ::FindFirstFileExA(pattern, FindExInfoBasic, &first, FindExSearchNameMatch,
                                           nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
      const DWORD code = ::GetLastError();
      // A directory without a single entry (an empty drive's root has not
      // even "." and "..") is no failure.
      if (code != ERROR_FILE_NOT_FOUND) return SearchError(code);
    }
    *out = std::make_unique<WindowsDirectory>(pattern, prefix_length, find, first, IdOf(info));
    return Status::Ok();
  }

 private:
  // A directory that does not exist, is no directory or is refused is a
  // search that finds nothing; any other failure stops the run.
  static Status SearchError(DWORD code) {
    const Status status = WinError(code, Op::kOpen);
    return FindsNothing(status) ? Status::Ok() : status;
  }

  WindowsConsoleDevice console_;
};

}  // namespace

void StartPlatform() {
  HANDLE thread = nullptr;
  if (g_main_thread.load() == nullptr &&
      ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &thread,
                        0, FALSE, DUPLICATE_SAME_ACCESS)) {
    g_main_thread.store(thread);
  }
  ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

Env& Env::Default() {
  static WindowsEnv env;
  return env;
}

}  // namespace veldrix
