// The platform on Windows (Win32, the wide interfaces). Paths are UTF-8
// (WTF-8, see wtf8.h) inside the program and become UTF-16 only here, at
// the call. Path and Name, as given, are read the usual way (in the
// long-path form where they are long); the entries of a folder are opened
// relative to the folder's handle, by the names as listed.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winternl.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <cwchar>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "base/memory.h"
#include "platform/buffered_file.h"
#include "platform/env.h"
#include "platform/local_date.h"
#include "platform/windows_error.h"
#include "platform/wtf8.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif
#ifndef ERROR_DISK_QUOTA_EXCEEDED
#define ERROR_DISK_QUOTA_EXCEEDED 1295L
#endif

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
static_assert(win32::kCantAccessFile == ERROR_CANT_ACCESS_FILE);
static_assert(win32::kNotEnoughMemory == ERROR_NOT_ENOUGH_MEMORY);
static_assert(win32::kOutOfMemory == ERROR_OUTOFMEMORY);
static_assert(win32::kNoMoreFiles == ERROR_NO_MORE_FILES);
static_assert(win32::kHandleEof == ERROR_HANDLE_EOF);
static_assert(win32::kOperationAborted == ERROR_OPERATION_ABORTED);

/// Maps a Win32 error code to the error number of the run-time stop.
Status WindowsError(DWORD code, Op op) {
  return Status::Error(WindowsErrorNumber(code, op), op, static_cast<int>(code));
}

Status LastError(Op op) { return WindowsError(::GetLastError(), op); }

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
      return WindowsError(code, op);
    }
    if (written == 0) return Status::Error(err::kDiskWrite, op);  // a short write
    data.remove_prefix(written);
  }
  return Status::Ok();
}

// A handle that is closed when it goes out of scope.
template <BOOL(WINAPI* Close)(HANDLE)>
class Owned {
 public:
  explicit Owned(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~Owned() { reset(); }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;

  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }
  HANDLE release() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }
  void reset(HANDLE handle = INVALID_HANDLE_VALUE) {
    if (valid()) Close(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_;
};
using UniqueHandle = Owned<::CloseHandle>;

// Paths at least this long are handed to Windows in the long-path form.
// MAX_PATH counts the closing zero.
constexpr std::size_t kFileLimit = MAX_PATH;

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
  // The console is written in UTF-16, so it shows a path's characters
  // whatever its code page.
  bool ShowsPathCharacters() const override { return terminal_; }
  FileId Id() const override { return id_; }
  void DiscardPendingInput() override {
    const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (in != nullptr && in != INVALID_HANDLE_VALUE && ::GetConsoleMode(in, &mode)) {
      ::FlushConsoleInputBuffer(in);
    }
  }

 private:
  // On a console the text is UTF-8 (the glyphs of the PC character set, the
  // characters of paths); it is handed over as UTF-16, whatever the
  // console's code page. The console gets every piece whole (Console never
  // cuts a character), so each write converts on its own.
  Status WriteToConsole(std::string_view data) {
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

  HANDLE out_;
  DWORD saved_mode_ = 0;
  bool terminal_ = false;
  FileId id_;
};

// The handle calls of the list file.
struct WindowsFile {
  using Handle = HANDLE;
  // INVALID_HANDLE_VALUE, which is no constant expression.
  static inline const HANDLE kClosed = INVALID_HANDLE_VALUE;
  static Status WriteAll(HANDLE handle, std::string_view data) {
    return veldrix::WriteAll(handle, data, Op::kWrite);
  }
  // The list is opened without FILE_SHARE_DELETE: its name cannot go
  // while it is open.
  static Status Close(HANDLE handle, std::string_view /*path*/, const FileId& /*id*/) {
    if (!::CloseHandle(handle)) return LastError(Op::kClose);
    return Status::Ok();
  }
  static void Discard(HANDLE handle) { ::CloseHandle(handle); }
};
using WindowsWritableFile = BufferedWritableFile<WindowsFile>;

// Opens the file at `wide` for writing, made when it does not exist, and
// empties it only when it may be replaced: an existing file that is empty
// or whose first bytes `replaceable` accepts. Any other file on a disk is
// left as it was (error 80); devices are opened as they are. What is
// tested is what is emptied: one handle does both.
Status OpenForReplacing(const std::wstring& wide, Replaceable* replaceable, UniqueHandle* out) {
  UniqueHandle handle(::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid()) return LastError(Op::kCreate);
  // Whether the file is empty is told by a read, not by its reported
  // size: some file systems report 0 for a file with data.
  if (::GetFileType(handle.get()) == FILE_TYPE_DISK) {
    char head[kReplaceableHead];
    DWORD got = 0;
    DWORD total = 0;
    while (total < sizeof head &&
           ::ReadFile(handle.get(), head + total, static_cast<DWORD>(sizeof head - total), &got,
                      nullptr) &&
           got > 0) {
      total += got;
    }
    if (total > 0 && !replaceable(std::string_view(head, total))) {
      return Status::Error(err::kFileExists, Op::kCreate, static_cast<int>(ERROR_FILE_EXISTS));
    }
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(handle.get(), start, nullptr, FILE_BEGIN) ||
        !::SetEndOfFile(handle.get())) {
      return LastError(Op::kCreate);
    }
  }
  out->reset(handle.release());
  return Status::Ok();
}

// A description file, read up to the size it had when it was opened: what
// is appended while it is read (the trace piped into the tree) is not read.
// A file that shrinks ends where its data ends.
class WindowsSequentialFile final : public SequentialFile, public AllocatedObject {
 public:
  WindowsSequentialFile(HANDLE handle, FileId id, uint64_t size) noexcept
      : handle_(handle), id_(id), left_(size), opened_(VersionOf(handle)) {}
  ~WindowsSequentialFile() override {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  WindowsSequentialFile(const WindowsSequentialFile&) = delete;
  WindowsSequentialFile& operator=(const WindowsSequentialFile&) = delete;

  Status Read(char* buffer, std::size_t n, std::size_t* got) override {
    *got = 0;
    if (n == 0) return Status::Ok();
    constexpr std::size_t kMaxChunk = std::size_t{1} << 30;
    std::size_t chunk = n < kMaxChunk ? n : kMaxChunk;
    if (left_ < chunk) chunk = static_cast<std::size_t>(left_);
    // Once the size at the open is read, one read more tells whether the
    // file holds more: it grew, or its file system reported a size short
    // of its data. What it finds is not handed on; the file counts as
    // changed.
    const bool past_size = chunk == 0;
    if (past_size && ended_) return Status::Ok();
    if (past_size) chunk = 1;
    DWORD read = 0;
    if (!::ReadFile(handle_, buffer, static_cast<DWORD>(chunk), &read, nullptr)) {
      const DWORD code = ::GetLastError();
      if (code == win32::kHandleEof) {
        ended_ = true;
        return Status::Ok();
      }
      return WindowsError(code, Op::kRead);
    }
    if (read == 0) ended_ = true;
    if (past_size) {
      ended_ = true;
      beyond_size_ = read > 0;
      return Status::Ok();
    }
    left_ = read == 0 ? 0 : left_ - read;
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
  Status Changed(bool* changed) override {
    *changed = beyond_size_;
    if (handle_ == INVALID_HANDLE_VALUE || !opened_.known || beyond_size_) return Status::Ok();
    const Version now = VersionOf(handle_);
    if (!now.known) return LastError(Op::kRead);
    *changed = !(now == opened_);
    return Status::Ok();
  }

 private:
  // What tells a file rewritten: its size and last write time.
  struct Version {
    bool known = false;
    uint64_t size = 0;
    uint64_t written = 0;
    friend bool operator==(const Version&, const Version&) = default;
  };
  static Version VersionOf(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle, &info)) return Version{};
    return Version{
        true, (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
        (uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime};
  }

  HANDLE handle_;
  FileId id_;
  uint64_t left_;             // bytes of the size at the open not yet read
  bool ended_ = false;        // the read past the size is made, or the data ended
  bool beyond_size_ = false;  // that read found more than the size at the open
  Version opened_;
};

// Takes over `*handle`, a file open for reading, as a description file.
// Only a file on a disk is read: not a device (CON, NUL, AUX) nor a pipe.
Status ReadableFile(UniqueHandle* handle, std::unique_ptr<SequentialFile>* out) {
  if (::GetFileType(handle->get()) != FILE_TYPE_DISK) {
    return Status::Error(err::kAccessDenied, Op::kOpen);
  }
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(handle->get(), &size)) return LastError(Op::kOpen);
  WindowsSequentialFile* file = nullptr;
  VX_RETURN_IF_ERROR(Make(Op::kOpen, &file, handle->get(), IdOf(handle->get()),
                          static_cast<uint64_t>(size.QuadPart)));
  handle->release();
  out->reset(file);
  return Status::Ok();
}

// Opens the file at `path` (in its system form) for reading.
Status OpenReadable(const std::wstring& path, std::unique_ptr<SequentialFile>* out) {
  UniqueHandle handle(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!handle.valid()) return LastError(Op::kOpen);
  return ReadableFile(&handle, out);
}

// The longest name of a directory entry, in UTF-16 units: what the file
// systems of Windows hold to, and the find calls' cFileName.
constexpr std::size_t kMaxNameUnits = 255;

constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A directory is opened to be listed and asked about; shared with every
// other use, so that it can still be renamed or removed while it is open.
constexpr ACCESS_MASK kListingAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

// Opens `name`, an entry of the directory open on `directory`, relative to
// that handle (NtCreateFile with a root directory): the name goes to the
// file system as it was listed, never through the rewriting Win32 gives a
// path read the usual way (a final dot or blank dropped, NUL.BBS, AUX or
// COM1.BBS taken for a device), and no path is built, so neither the
// length of a path nor a folder renamed above counts. Links are followed
// unless `options` says FILE_OPEN_REPARSE_POINT. The match is exact:
// where a folder tells case (WSL, Samba), FILES.BBS is not files.bbs.
Status OpenRelative(HANDLE directory, std::string_view name, ACCESS_MASK access, ULONG share,
                    ULONG options, Op op, UniqueHandle* out) {
  if (name.empty() || name.find('\0') != std::string_view::npos) {
    return WindowsError(win32::kFileNotFound, op);
  }
  wchar_t units[kMaxNameUnits + 2];  // room for a pair past the limit
  std::size_t length = 0;
  for (std::size_t i = 0; i < name.size();) {
    if (length > kMaxNameUnits) return WindowsError(win32::kFilenameExcedRange, op);
    length = static_cast<std::size_t>(PutUtf16(NextCodePoint(name, &i), units + length) - units);
  }
  if (length > kMaxNameUnits) return WindowsError(win32::kFilenameExcedRange, op);
  UNICODE_STRING relative;
  relative.Buffer = units;
  relative.Length = relative.MaximumLength = static_cast<USHORT>(length * sizeof(wchar_t));
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &relative, 0, directory, nullptr);
  IO_STATUS_BLOCK io;
  HANDLE handle = nullptr;
  const NTSTATUS status =
      ::NtCreateFile(&handle, access | SYNCHRONIZE, &attributes, &io, nullptr, 0, share, FILE_OPEN,
                     options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (status < 0) return WindowsError(::RtlNtStatusToDosError(status), op);
  out->reset(handle);
  return Status::Ok();
}

Status MakeDirectory(UniqueHandle* handle, std::unique_ptr<Directory>* out);

// A pass over a directory's entries, on the handle it was opened with:
// the file pass (Rewind) lists the same folder again, whatever its path
// names by then, and its entries are opened relative to it. What it holds
// is fixed: the handle, one buffer of the listing and the current name.
class WindowsDirectory final : public Directory, public AllocatedObject {
 public:
  WindowsDirectory(HANDLE handle, FileId id) noexcept : handle_(handle), id_(id) {}
  ~WindowsDirectory() override { ::CloseHandle(handle_); }
  WindowsDirectory(const WindowsDirectory&) = delete;
  WindowsDirectory& operator=(const WindowsDirectory&) = delete;

  FileId Id() const override { return id_; }

  Status Next(DirEntry* entry, bool* found) override {
    *found = false;
    for (;;) {
      has_entry_ = false;
      const FILE_ID_BOTH_DIR_INFO* record = nullptr;
      VX_RETURN_IF_ERROR(NextRecord(&record));
      if (record == nullptr) return Status::Ok();
      const std::size_t units = record->FileNameLength / sizeof(wchar_t);
      if (units > kMaxNameUnits) {
        return WindowsError(win32::kFilenameExcedRange, Op::kRead);
      }
      name_ = ToWtf8(std::wstring_view(record->FileName, units), name_bytes_, sizeof name_bytes_);
      if (name_.empty() || name_ == "." || name_ == "..") continue;
      has_entry_ = true;
      listed_id_ = static_cast<uint64_t>(record->FileId.QuadPart);
      entry_id_ = FileId{};
      entry_id_known_ = false;

      const DWORD listed = record->FileAttributes;
      DWORD kind = listed;
      link_ = (listed & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      bool unfollowed = false;
      if (link_) {
        // A link or junction: what it leads to decides, as on other systems.
        bool gone = false;
        VX_RETURN_IF_ERROR(FollowLink(&kind, &unfollowed, &gone));
        if (gone) continue;  // removed since it was listed
      }
      entry->name = name_;
      entry->attributes = 0;
      if ((listed & FILE_ATTRIBUTE_HIDDEN) != 0) entry->attributes |= attr::kHidden;
      if ((listed & FILE_ATTRIBUTE_SYSTEM) != 0) entry->attributes |= attr::kSystem;
      const bool directory = !unfollowed && (kind & FILE_ATTRIBUTE_DIRECTORY) != 0;
      if (directory) entry->attributes |= attr::kDirectory;
      entry->regular_file = !unfollowed && !directory && (kind & FILE_ATTRIBUTE_DEVICE) == 0;
      entry->unfollowed_link = unfollowed;
      entry->link = link_;
      *found = true;
      return Status::Ok();
    }
  }

  FileId EntryId() override {
    if (!has_entry_) return FileId{};
    if (!entry_id_known_) {
      UniqueHandle handle;
      BY_HANDLE_FILE_INFORMATION info;
      if (OpenRelative(handle_, name_, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN_FOR_BACKUP_INTENT,
                       Op::kOpen, &handle)
              .ok() &&
          ::GetFileInformationByHandle(handle.get(), &info)) {
        entry_id_ = IdOf(info);
      }
      entry_id_known_ = true;
    }
    return entry_id_;
  }

  bool EntryCouldBe(const FileId& id) override {
    if (!has_entry_) return false;
    if (entry_id_known_) return entry_id_ == id;
    // The listing names an entry's own file (its file reference number)
    // but not what a link leads to; where it gives none, EntryId tells.
    if (link_ || listed_id_ == 0) return true;
    return listed_id_ == id.inode;
  }

  Status Rewind() override {
    // The same open folder listed again from its start. A folder that
    // cannot be listed again is a stop (3): the file pass never lists
    // another folder, nor nothing for a listing that failed.
    has_entry_ = false;
    started_ = true;
    ended_ = false;
    const DWORD code = Fill(true);
    if (code == ERROR_SUCCESS) return Status::Ok();
    return Status::Error(err::kPathNotFound, Op::kRead, static_cast<int>(code));
  }

  Status OpenSubdirectory(std::string_view name, std::unique_ptr<Directory>* out) override {
    out->reset();
    UniqueHandle handle;
    VX_RETURN_IF_ERROR(OpenRelative(handle_, name, kListingAccess, kShareAll,
                                    FILE_DIRECTORY_FILE | FILE_OPEN_FOR_BACKUP_INTENT, Op::kOpen,
                                    &handle));
    return MakeDirectory(&handle, out);
  }

  Status OpenFile(std::string_view name, std::unique_ptr<SequentialFile>* out) override {
    out->reset();
    UniqueHandle handle;
    VX_RETURN_IF_ERROR(OpenRelative(handle_, name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY, Op::kOpen,
                                    &handle));
    // The listing does not tell a pipe or a device (what a FIFO of a
    // Linux share shows as) from a file: one that opens as no file of a
    // disk is passed over, as the search passes one over elsewhere.
    if (::GetFileType(handle.get()) != FILE_TYPE_DISK) return Status::Ok();
    return ReadableFile(&handle, out);
  }

  bool EntryGone(std::string_view name) override {
    UniqueHandle handle;
    const Status opened = OpenRelative(handle_, name, FILE_READ_ATTRIBUTES, kShareAll,
                                       FILE_OPEN_FOR_BACKUP_INTENT, Op::kOpen, &handle);
    if (!opened.ok()) return opened.system_code() == static_cast<int>(win32::kFileNotFound);
    BY_HANDLE_FILE_INFORMATION info;
    return ::GetFileInformationByHandle(handle.get(), &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }

 private:
  static constexpr std::size_t kNoRecord = ~std::size_t{0};
  // An entry with a name of kMaxNameUnits takes 104 + 510 bytes.
  static constexpr std::size_t kBufferSize = 2048;

  // True when the folder has been removed: delete pending, its name gone
  // once the last handle to it is closed. Its listing failing is then its
  // end, as for a folder removed on other systems.
  bool Removed() const {
    FILE_STANDARD_INFO info;
    return ::GetFileInformationByHandleEx(handle_, FileStandardInfo, &info, sizeof info) &&
           info.DeletePending;
  }

  // Reads the next entries of the listing into the buffer, from its start
  // when `restart`; ERROR_SUCCESS also at its end (ended_ set), the code
  // of the failure otherwise.
  DWORD Fill(bool restart) {
    next_ = kNoRecord;
    if (::GetFileInformationByHandleEx(
            handle_, restart ? FileIdBothDirectoryRestartInfo : FileIdBothDirectoryInfo, buffer_,
            sizeof buffer_)) {
      next_ = 0;
      return ERROR_SUCCESS;
    }
    const DWORD code = ::GetLastError();
    // A listing from its start that finds nothing: a folder without a
    // single entry (an empty drive's root has not even "." and "..").
    if (code == win32::kNoMoreFiles || (restart && code == win32::kFileNotFound) || Removed()) {
      ended_ = true;
      return ERROR_SUCCESS;
    }
    return code;
  }

  // The next record of the listing into `*record`, null at its end.
  Status NextRecord(const FILE_ID_BOTH_DIR_INFO** record) {
    *record = nullptr;
    if (ended_) return Status::Ok();
    if (next_ == kNoRecord) {
      const DWORD code = Fill(!started_);
      started_ = true;
      if (code == win32::kFileNotFound) {
        // A live folder whose listing says it has gone: a fault of the
        // file system, never a listing that ends early.
        return Status::Error(err::kDeviceRead, Op::kRead, static_cast<int>(code));
      }
      if (code != ERROR_SUCCESS) return WindowsError(code, Op::kRead);
      if (ended_) return Status::Ok();
    }
    const auto* current = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer_ + next_);
    next_ = current->NextEntryOffset == 0 ? kNoRecord : next_ + current->NextEntryOffset;
    *record = current;
    return Status::Ok();
  }

  // What the link just listed leads to: its attributes into `*kind` and
  // its identity kept, links followed. A target that is gone or refused
  // makes it an unfollowed link; `*gone` when the entry itself has been
  // removed since it was listed; any other failure stops the run, as a
  // failed listing does.
  Status FollowLink(DWORD* kind, bool* unfollowed, bool* gone) {
    UniqueHandle target;
    Status opened = OpenRelative(handle_, name_, FILE_READ_ATTRIBUTES, kShareAll,
                                 FILE_OPEN_FOR_BACKUP_INTENT, Op::kRead, &target);
    BY_HANDLE_FILE_INFORMATION info;
    if (opened.ok() && !::GetFileInformationByHandle(target.get(), &info)) {
      opened = LastError(Op::kRead);
    }
    if (opened.ok()) {
      *kind = info.dwFileAttributes;
      entry_id_ = IdOf(info);
      entry_id_known_ = true;
      return Status::Ok();
    }
    entry_id_known_ = true;  // none to be had
    const auto code = static_cast<DWORD>(opened.system_code());
    if (!WindowsLinkUnfollowed(code)) return opened;
    // The entry itself, not what it leads to.
    UniqueHandle own;
    const Status self =
        OpenRelative(handle_, name_, FILE_READ_ATTRIBUTES, kShareAll,
                     FILE_OPEN_FOR_BACKUP_INTENT | FILE_OPEN_REPARSE_POINT, Op::kRead, &own);
    *gone = self.system_code() == static_cast<int>(win32::kFileNotFound);
    *unfollowed = !*gone;
    return Status::Ok();
  }

  HANDLE handle_;
  FileId id_;
  bool started_ = false;          // the listing has been read from its start
  bool ended_ = false;            // the listing has no more entries
  std::size_t next_ = kNoRecord;  // offset of the next record in buffer_
  bool has_entry_ = false;
  bool link_ = false;            // the entry is a reparse point
  uint64_t listed_id_ = 0;       // the entry's file reference number, as listed
  FileId entry_id_;              // the entry's identity, links followed
  bool entry_id_known_ = false;  // entry_id_ has been looked up
  std::string_view name_;        // the entry's name as UTF-8 (WTF-8), in name_bytes_
  alignas(FILE_ID_BOTH_DIR_INFO) unsigned char buffer_[kBufferSize];
  char name_bytes_[kMaxNameUnits * 3];
};

// Takes over `*handle`, a directory open for its listing.
Status MakeDirectory(UniqueHandle* handle, std::unique_ptr<Directory>* out) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle->get(), &info)) return LastError(Op::kOpen);
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return Status::Error(err::kPathNotFound, Op::kOpen, ERROR_DIRECTORY);
  }
  WindowsDirectory* directory = nullptr;
  VX_RETURN_IF_ERROR(Make(Op::kOpen, &directory, handle->get(), IdOf(info)));
  handle->release();
  out->reset(directory);
  return Status::Ok();
}

class WindowsEnv final : public Env {
 public:
  char PathSeparator() const override { return '\\'; }
  ConsoleDevice& StandardOutput() override { return console_; }
  // The bytes as they stand: the warnings' paths are UTF-8.
  void WriteStandardError(std::string_view text) override {
    const HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
      (void)WriteAll(handle, text, Op::kConsole);
    }
  }
  // The system's message in its own language, one line of UTF-8; "error
  // NNN" for a code it has no message for.
  std::string_view ErrorText(int code, char* buffer, std::size_t size) override {
    const auto error = static_cast<DWORD>(code);
    wchar_t message[512];
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, error, 0, message, 512, nullptr);
    return WindowsMessageLine(std::wstring_view(message, n), error, buffer, size);
  }
  const BreakFlag& CtrlBreak() const override { return g_break_pending; }

  int64_t Now() override { return static_cast<int64_t>(::_time64(nullptr)); }

  CivilDate LocalDate(int64_t time, int64_t* next_day) override {
    return LocalDateOf<__time64_t>(
        time, next_day,
        [](__time64_t t, struct tm* local) { return ::_localtime64_s(local, &t) == 0; },
        [](struct tm* local) { return ::_mktime64(local); });
  }

  Status CreateWritableFile(std::string_view path, Replaceable* replaceable,
                            std::unique_ptr<WritableFile>* out) override {
    std::wstring wide;
    VX_RETURN_IF_ERROR(SystemPath(path, kFileLimit, Op::kCreate, &wide).At(path));
    UniqueHandle handle;
    VX_RETURN_IF_ERROR(OpenForReplacing(wide, replaceable, &handle).At(path));
    VX_RETURN_IF_ERROR(WindowsWritableFile::New(handle.get(), IdOf(handle.get()), path, out));
    handle.release();
    return Status::Ok();
  }

  Status OpenSequentialFile(std::string_view path, std::unique_ptr<SequentialFile>* out) override {
    std::wstring wide;
    VX_RETURN_IF_ERROR(SystemPath(path, kFileLimit, Op::kOpen, &wide));
    return OpenReadable(wide, out);
  }

  // Path as given, read the usual way; what lies below it is opened
  // relative to the folders listed (WindowsDirectory).
  Status OpenDirectory(std::string_view path, std::unique_ptr<Directory>* out) override {
    out->reset();
    if (path.empty()) return Status::Error(err::kPathNotFound, Op::kOpen);
    std::wstring wide;
    VX_RETURN_IF_ERROR(SystemPath(path, kFileLimit, Op::kOpen, &wide));
    UniqueHandle handle(::CreateFileW(wide.c_str(), kListingAccess, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle.valid()) {
      const DWORD code = ::GetLastError();
      // A file that may not be read is no directory all the same.
      if (code == win32::kAccessDenied) {
        const UniqueHandle query(OpenForQuery(wide.c_str()));
        BY_HANDLE_FILE_INFORMATION info;
        if (query.valid() && ::GetFileInformationByHandle(query.get(), &info) &&
            (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
          return Status::Error(err::kPathNotFound, Op::kOpen, ERROR_DIRECTORY);
        }
      }
      return WindowsError(code, Op::kOpen);
    }
    return MakeDirectory(&handle, out);
  }

 private:
  WindowsConsoleDevice console_;
};

}  // namespace

Status StartPlatform() {
  HANDLE thread = nullptr;
  if (g_main_thread.load() == nullptr &&
      ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &thread,
                        0, FALSE, DUPLICATE_SAME_ACCESS)) {
    g_main_thread.store(thread);
  }
  ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  return Status::Ok();
}

Env& Env::Default() {
  static WindowsEnv env;
  return env;
}

}  // namespace veldrix
