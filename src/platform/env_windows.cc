// The platform on Windows (Win32, the wide interfaces). Paths are UTF-8
// (WTF-8, see wtf8.h) inside the program and become UTF-16 only here, at
// the call, in the long-path form where they are long.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <cwchar>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "platform/env.h"
#include "platform/local_date.h"
#include "platform/windows_error.h"
#include "platform/wtf8.h"
#include "text/write_buffer.h"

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
static_assert(win32::kNotEnoughMemory == ERROR_NOT_ENOUGH_MEMORY);
static_assert(win32::kOutOfMemory == ERROR_OUTOFMEMORY);
static_assert(win32::kNoMoreFiles == ERROR_NO_MORE_FILES);
static_assert(win32::kHandleEof == ERROR_HANDLE_EOF);
static_assert(win32::kOperationAborted == ERROR_OPERATION_ABORTED);

/// Maps a Win32 error code to the error number of the run-time stop.
Status WinError(DWORD code, Op op) {
  return Status::Error(WindowsErrorNumber(code, op), op, static_cast<int>(code));
}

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

// Memory the program asks for and cannot get: a path that cannot grow, an
// object that cannot be made.
constexpr Status NoMemory(Op op) { return Status::Error(err::kHeapOverflow, op); }

// Runs `body`, which returns a Status; memory it cannot get (a string that
// cannot grow throws) is the run-time stop 203, never an exception that
// leaves the platform. Handles are held by objects that close them, so
// nothing stays open after a throw.
template <typename Body>
Status WithoutThrowing(Op op, Body&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return NoMemory(op);
  }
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
using FindHandle = Owned<::FindClose>;

// Paths at least this long are handed to Windows in the long-path form.
// MAX_PATH counts the closing zero; a directory keeps room for a name of
// 8.3 characters below it, the limit the directory calls hold to.
constexpr std::size_t kFileLimit = MAX_PATH;
constexpr std::size_t kDirectoryLimit = MAX_PATH - 12;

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

class WindowsWritableFile final : public WritableFile {
 public:
  // `path` names the file in what its failures tell.
  WindowsWritableFile(HANDLE handle, FileId id, std::string path)
      : handle_(handle), id_(id), path_(std::move(path)) {}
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
    if (!::CloseHandle(handle) && flushed.ok()) return LastError(Op::kClose).At(path_);
    return flushed;
  }
  FileId Id() const override { return id_; }

 private:
  Status WriteOut(std::string_view data) {
    if (handle_ == INVALID_HANDLE_VALUE) return Status::Ok();
    return WriteAll(handle_, data, Op::kWrite).At(path_);
  }

  HANDLE handle_;
  FileId id_;
  std::string path_;
  WriteBuffer buffer_;
};

// Opens the file at `wide` for writing, made when it does not exist, and
// empties it only when it may be replaced: an existing file that is empty
// or whose first bytes `replaceable` accepts. Any other file on a disk is
// left as it was (error 80); devices are opened as they are. What is
// tested is what is emptied: one handle does both.
Status OpenForReplacing(const std::wstring& wide, Replaceable* replaceable, UniqueHandle* out) {
  if (replaceable == nullptr) {
    UniqueHandle handle(::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) return LastError(Op::kCreate);
    out->reset(handle.release());
    return Status::Ok();
  }
  UniqueHandle handle(::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid()) return LastError(Op::kCreate);
  LARGE_INTEGER size{};
  if (::GetFileType(handle.get()) == FILE_TYPE_DISK && ::GetFileSizeEx(handle.get(), &size) &&
      size.QuadPart > 0) {
    char head[kReplaceableHead];
    DWORD got = 0;
    DWORD total = 0;
    while (total < sizeof head &&
           ::ReadFile(handle.get(), head + total, static_cast<DWORD>(sizeof head - total), &got,
                      nullptr) &&
           got > 0) {
      total += got;
    }
    if (!replaceable(std::string_view(head, total))) {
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
class WindowsSequentialFile final : public SequentialFile {
 public:
  WindowsSequentialFile(HANDLE handle, FileId id, uint64_t size)
      : handle_(handle), id_(id), left_(size) {}
  ~WindowsSequentialFile() override {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  WindowsSequentialFile(const WindowsSequentialFile&) = delete;
  WindowsSequentialFile& operator=(const WindowsSequentialFile&) = delete;

  Status Read(char* buffer, std::size_t n, std::size_t* got) override {
    *got = 0;
    constexpr std::size_t kMaxChunk = std::size_t{1} << 30;
    std::size_t chunk = n < kMaxChunk ? n : kMaxChunk;
    if (left_ < chunk) chunk = static_cast<std::size_t>(left_);
    if (chunk == 0) return Status::Ok();
    DWORD read = 0;
    if (!::ReadFile(handle_, buffer, static_cast<DWORD>(chunk), &read, nullptr)) {
      const DWORD code = ::GetLastError();
      if (code == win32::kHandleEof) return Status::Ok();
      return WinError(code, Op::kRead);
    }
    left_ -= read;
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
  uint64_t left_;  // bytes of the size at the open not yet read
};

// Opens the file at `path` (in its system form) for reading.
Status OpenReadable(const std::wstring& path, std::unique_ptr<SequentialFile>* out) {
  UniqueHandle handle(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!handle.valid()) return LastError(Op::kOpen);
  // Only a file on a disk is read: not a device (CON, NUL, AUX) nor a pipe.
  if (::GetFileType(handle.get()) != FILE_TYPE_DISK) {
    return Status::Error(err::kAccessDenied, Op::kOpen);
  }
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(handle.get(), &size)) return LastError(Op::kOpen);
  std::unique_ptr<WindowsSequentialFile> file(new (std::nothrow) WindowsSequentialFile(
      handle.get(), IdOf(handle.get()), static_cast<uint64_t>(size.QuadPart)));
  if (file == nullptr) return NoMemory(Op::kOpen);
  handle.release();
  *out = std::move(file);
  return Status::Ok();
}

// The path of an open directory, ending in a separator: the path the walk
// began at, then one name for each level below it. A directory opened
// below another shares its parent's part, so the directories open along a
// deep path hold that path once, not once for each level.
struct PathPart {
  PathPart() = default;
  PathPart(const PathPart&) = delete;
  PathPart& operator=(const PathPart&) = delete;
  // Lets go of the parts above one at a time: a long chain that goes with
  // its last directory does not recurse once for each level.
  ~PathPart() {
    std::shared_ptr<const PathPart> next = std::move(parent);
    while (next != nullptr && next.use_count() == 1) {
      std::shared_ptr<const PathPart> above = std::move(next->parent);
      next = std::move(above);
    }
  }

  mutable std::shared_ptr<const PathPart> parent;
  std::wstring name;       // with its separator
  std::size_t length = 0;  // of the whole path up to here
};

// The whole path of `part` followed by `name` into `*out`. May throw
// std::bad_alloc.
void BuildPath(const PathPart& part, std::wstring_view name, std::wstring* out) {
  out->assign(part.length + name.size(), L'\0');
  std::size_t end = part.length;
  for (const PathPart* p = &part; p != nullptr; p = p->parent.get()) {
    end -= p->name.size();
    p->name.copy(out->data() + end, p->name.size());
  }
  name.copy(out->data() + part.length, name.size());
}

Status OpenDirectoryAt(std::shared_ptr<const PathPart> part, std::unique_ptr<Directory>* out);

// A pass over a directory's entries. What it holds is fixed but for its
// own name (in its path part) and the name of its current entry: the whole
// path is built only for a call that needs it, so the directories open
// along a deep path hold that path once.
class WindowsDirectory final : public Directory {
 public:
  WindowsDirectory(std::shared_ptr<const PathPart> path, FileId id) noexcept
      : path_(std::move(path)), id_(id) {}
  WindowsDirectory(const WindowsDirectory&) = delete;
  WindowsDirectory& operator=(const WindowsDirectory&) = delete;

  // Begins a pass over the listing. A directory without a single entry (an
  // empty drive's root has not even "." and "..") is no failure.
  Status Begin() {
    return WithoutThrowing(Op::kOpen, [&] {
      find_.reset();
      pending_ = false;
      has_entry_ = false;
      std::wstring pattern;
      BuildPath(*path_, L"*", &pattern);
      VX_RETURN_IF_ERROR(ToSystemForm(&pattern, kDirectoryLimit, Op::kOpen));
      find_.reset(::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data_,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
      if (find_.valid()) {
        pending_ = true;
        return Status::Ok();
      }
      const DWORD code = ::GetLastError();
      return code == win32::kFileNotFound ? Status::Ok() : WinError(code, Op::kOpen);
    });
  }

  FileId Id() const override { return id_; }

  Status Next(DirEntry* entry, bool* found) override {
    *found = false;
    return WithoutThrowing(Op::kRead, [&] { return NextEntry(entry, found); });
  }

  FileId EntryId() override {
    if (!has_entry_) return FileId{};
    std::wstring path;
    try {
      if (!EntryPath(&path).ok()) return FileId{};
    } catch (const std::bad_alloc&) {
      return FileId{};
    }
    const UniqueHandle handle(OpenForQuery(path.c_str()));
    return handle.valid() ? IdOf(handle.get()) : FileId{};
  }

  Status Rewind() override {
    // The listing of the directory's path afresh. One removed since, or
    // refused since, lists nothing.
    const Status status = Begin();
    return FindsNothing(status) ? Status::Ok() : status;
  }

  Status OpenSubdirectory(std::string_view name, std::unique_ptr<Directory>* out) override {
    out->reset();
    return WithoutThrowing(Op::kOpen, [&] {
      if (name.find('\0') != std::string_view::npos) {
        return Status::Error(err::kPathNotFound, Op::kOpen);
      }
      auto part = std::make_shared<PathPart>();
      part->parent = path_;
      AppendUtf16(name, &part->name);
      part->name.push_back(L'\\');
      part->length = path_->length + part->name.size();
      return OpenDirectoryAt(std::move(part), out);
    });
  }

  Status OpenFile(std::string_view name, std::unique_ptr<SequentialFile>* out) override {
    out->reset();
    return WithoutThrowing(Op::kOpen, [&] {
      if (name.find('\0') != std::string_view::npos) {
        return Status::Error(err::kFileNotFound, Op::kOpen);
      }
      std::wstring wide_name;
      AppendUtf16(name, &wide_name);
      std::wstring path;
      BuildPath(*path_, wide_name, &path);
      VX_RETURN_IF_ERROR(ToSystemForm(&path, kFileLimit, Op::kOpen));
      return OpenReadable(path, out);
    });
  }

 private:
  // The path of the entry last listed, in its system form. May throw
  // std::bad_alloc.
  Status EntryPath(std::wstring* out) const {
    BuildPath(*path_, std::wstring_view(data_.cFileName, name_units_), out);
    return ToSystemForm(out, kFileLimit, Op::kOpen);
  }

  Status NextEntry(DirEntry* entry, bool* found) {
    for (;;) {
      has_entry_ = false;
      if (!find_.valid()) return Status::Ok();
      if (pending_) {
        pending_ = false;
      } else if (!::FindNextFileW(find_.get(), &data_)) {
        // The end of the listing, or a listing that failed part way.
        const DWORD code = ::GetLastError();
        return code == win32::kNoMoreFiles ? Status::Ok() : WinError(code, Op::kRead);
      }
      name_units_ = ::wcsnlen(data_.cFileName, MAX_PATH);
      const std::wstring_view units(data_.cFileName, name_units_);
      if (units == L"." || units == L"..") continue;
      name_.clear();
      AppendWtf8(units, &name_);
      has_entry_ = true;

      const DWORD listed = data_.dwFileAttributes;
      DWORD kind = listed;
      bool exists = true;
      if ((listed & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // A link or junction: what it leads to decides, as on other systems.
        std::wstring path;
        VX_RETURN_IF_ERROR(EntryPath(&path));
        const UniqueHandle target(OpenForQuery(path.c_str()));
        BY_HANDLE_FILE_INFORMATION info;
        exists = target.valid() && ::GetFileInformationByHandle(target.get(), &info);
        if (exists) kind = info.dwFileAttributes;
      }
      entry->name = name_;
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

  std::shared_ptr<const PathPart> path_;
  FileId id_;
  FindHandle find_;
  WIN32_FIND_DATAW data_{};
  std::size_t name_units_ = 0;  // of the entry last listed, in data_.cFileName
  bool pending_ = false;        // data_ holds the first entry, not yet handed on
  bool has_entry_ = false;
  std::string name_;  // the entry's name as UTF-8 (WTF-8)
};

// Opens the directory whose path `part` ends for a pass over its entries.
// One that does not exist, is no directory or is refused is an error 2, 3
// or 5 with `*out` empty. May throw std::bad_alloc.
Status OpenDirectoryAt(std::shared_ptr<const PathPart> part, std::unique_ptr<Directory>* out) {
  std::wstring path;
  BuildPath(*part, {}, &path);
  VX_RETURN_IF_ERROR(ToSystemForm(&path, kDirectoryLimit, Op::kOpen));
  BY_HANDLE_FILE_INFORMATION info;
  {
    const UniqueHandle handle(OpenForQuery(path.c_str()));
    if (!handle.valid()) return LastError(Op::kOpen);
    if (!::GetFileInformationByHandle(handle.get(), &info)) return LastError(Op::kOpen);
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return Status::Error(err::kPathNotFound, Op::kOpen);
  }
  std::unique_ptr<WindowsDirectory> directory(new (std::nothrow)
                                                  WindowsDirectory(std::move(part), IdOf(info)));
  if (directory == nullptr) return NoMemory(Op::kOpen);
  VX_RETURN_IF_ERROR(directory->Begin());
  *out = std::move(directory);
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
    return WithoutThrowing(Op::kCreate, [&] {
      std::wstring wide;
      VX_RETURN_IF_ERROR(SystemPath(path, kFileLimit, Op::kCreate, &wide).At(path));
      UniqueHandle handle;
      VX_RETURN_IF_ERROR(OpenForReplacing(wide, replaceable, &handle).At(path));
      std::unique_ptr<WindowsWritableFile> file(new (std::nothrow) WindowsWritableFile(
          handle.get(), IdOf(handle.get()), std::string(path)));
      if (file == nullptr) return NoMemory(Op::kCreate);
      handle.release();
      *out = std::move(file);
      return Status::Ok();
    });
  }

  Status OpenSequentialFile(std::string_view path, std::unique_ptr<SequentialFile>* out) override {
    return WithoutThrowing(Op::kOpen, [&] {
      std::wstring wide;
      VX_RETURN_IF_ERROR(SystemPath(path, kFileLimit, Op::kOpen, &wide));
      return OpenReadable(wide, out);
    });
  }

  Status OpenDirectory(std::string_view path, std::unique_ptr<Directory>* out) override {
    out->reset();
    return WithoutThrowing(Op::kOpen, [&] {
      if (path.empty() || path.find('\0') != std::string_view::npos) {
        return Status::Error(err::kPathNotFound, Op::kOpen);
      }
      auto root = std::make_shared<PathPart>();
      AppendUtf16(path, &root->name);
      // The separator only where the path does not end in one.
      const wchar_t last = root->name.back();
      if (last != L'\\' && last != L'/' && last != L':') root->name.push_back(L'\\');
      root->length = root->name.size();
      return OpenDirectoryAt(std::move(root), out);
    });
  }

 private:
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
