// The nightly runner's system on Windows: folders held by their full
// path (there is no root's rule to keep), the lock by LockFileEx, the new
// list put in place by ReplaceFileW after the list test on a handle of the
// old one. Windows has no exchange of two names: Exchange says so, and
// the runner tests, then replaces.

// <windows.h> before the runner's headers: its CreateFile macro renames
// NightlyFolder's method alike in both.
#include "platform/windows_api.h"
// The rest in their usual order.
#include <lmcons.h>

#include <cstdint>
#include <string>

#include "platform/buffered_file.h"
#include "platform/nightly_system.h"
#include "platform/nightly_trace.h"
#include "platform/windows_calls.h"
#include "platform/windows_files.h"
#include "platform/wtf8.h"

namespace veldrix {
namespace {

// The runner's kind of the Win32 error `code`, which stays for the
// message; its twin in posix_nightly.cc takes errno. A kind is what the
// runner does next, not an error number of the run-time stop
// (WindowsErrorNumber).
SysResult Result(DWORD code) {
  using Kind = SysResult::Kind;
  switch (code) {
    case ERROR_SUCCESS:
      return SysResult::Ok();
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return {Kind::kMissing, static_cast<int>(code)};
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return {Kind::kExists, static_cast<int>(code)};
    case ERROR_DIRECTORY:
      return {Kind::kNotFolder, static_cast<int>(code)};
    case ERROR_LOCK_VIOLATION:
      return {Kind::kBusy, static_cast<int>(code)};
    case ERROR_NOT_SUPPORTED:
      return {Kind::kNotSupported, static_cast<int>(code)};
    default:
      return {Kind::kOther, static_cast<int>(code)};
  }
}

SysResult LastError() { return Result(::GetLastError()); }

/// The runner's answer for `status`, a failure of the Windows platform's
/// calls: its Win32 code, or `otherwise` where it has none (a path with a
/// zero byte, a write that wrote nothing).
SysResult ResultOf(const Status& status, DWORD otherwise) {
  if (status.ok()) return SysResult::Ok();
  return Result(status.system_code() != 0 ? static_cast<DWORD>(status.system_code()) : otherwise);
}

// SystemPath's limit for a path handed on as it is, never in the long-path
// form: the runner's folders make that form themselves.
constexpr std::size_t kAsItIs = SIZE_MAX;

/// The UTF-16 form of `utf8`, a name or path, as it is; none with a zero
/// byte (kMissing, as on POSIX).
SysResult Wide(std::string_view utf8, std::wstring* wide) {
  return ResultOf(windows::SystemPath(utf8, kAsItIs, Op::kOpen, wide), ERROR_FILE_NOT_FOUND);
}

/// `folder` ("C:\BBS") and its entry `name`: "C:\BBS\name"; in the root,
/// whose entries are the drives, `name` alone.
SysResult Joined(const std::wstring& folder, std::string_view name, std::wstring* path) {
  std::wstring wide;
  if (SysResult converted = Wide(name, &wide); !converted.ok()) return converted;
  *path = folder;
  if (!path->empty() && !path->ends_with(L'\\')) *path += L'\\';
  *path += wide;
  return SysResult::Ok();
}

/// The long-path form of `path`, a full path from a drive: "\\?\" before
/// it, so that each name in it is taken as it is (no "." or ".." resolved,
/// no trailing dot or blank cut, no device name made a device), as a POSIX
/// system takes a name in the folder of a descriptor; a drive alone ("C:")
/// with its root's '\'. No share ("\\server\share"): the runner's
/// paths start at a drive.
std::wstring LongForm(const std::wstring& path) {
  std::wstring full = L"\\\\?\\" + path;
  if (path.size() == 2 && path[1] == L':') full += L'\\';
  return full;
}

/// The long-path form of the entry `name` of the folder `folder`.
SysResult Entry(const std::wstring& folder, std::string_view name, std::wstring* path) {
  if (SysResult joined = Joined(folder, name, path); !joined.ok()) return joined;
  *path = LongForm(*path);
  return SysResult::Ok();
}

// The runner's user on Windows, and the owner of every file it looks at:
// the system keeps no number of an owner to compare, and refuses what the
// user may not do. Not 0, so that the rule for root never applies.
constexpr uint32_t kRunnerUser = 1;

NodeInfo InfoOf(HANDLE handle) {
  NodeInfo info;
  BY_HANDLE_FILE_INFORMATION data;
  if (!::GetFileInformationByHandle(handle, &data)) return info;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    info.type = NodeInfo::Type::kLink;
  } else if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    info.type = NodeInfo::Type::kFolder;
  } else if (::GetFileType(handle) == FILE_TYPE_DISK) {
    info.type = NodeInfo::Type::kFile;
  }
  info.owner = kRunnerUser;
  info.mode = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
  info.size =
      static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
  info.id = windows::IdOf(data);
  return info;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The list file's calls, and what the trace asks besides.
struct TraceSystem : windows::WindowsFile {
  static constexpr int kWriteFailed = ERROR_WRITE_FAULT;
  static bool BreakPending() { return Env::Default().CtrlBreak().load(); }
};

class WindowsNightlyFile final : public NightlyFile {
 public:
  explicit WindowsNightlyFile(HANDLE handle) : handle_(handle), trace_(handle) {}

  SysResult Stat(NodeInfo* info) override {
    *info = InfoOf(handle_.get());
    return SysResult::Ok();
  }
  SysResult ReadHead(char* buffer, std::size_t size, std::size_t* got) override {
    *got = 0;
    OVERLAPPED at{};
    DWORD n = 0;
    if (!::ReadFile(handle_.get(), buffer, static_cast<DWORD>(size), &n, &at)) {
      const DWORD code = ::GetLastError();
      if (code != ERROR_HANDLE_EOF) return Result(code);
    }
    *got = n;
    return SysResult::Ok();
  }
  SysResult Lock(bool wait) override {
    // A wait is a try every tenth of a second, so that Ctrl-C ends it.
    for (;;) {
      OVERLAPPED at{};
      if (::LockFileEx(handle_.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                       &at)) {
        return SysResult::Ok();
      }
      const DWORD code = ::GetLastError();
      if (code != ERROR_LOCK_VIOLATION || !wait) return Result(code);
      if (Env::Default().CtrlBreak().load()) return {SysResult::Kind::kStopped, 0};
      ::Sleep(100);
    }
  }
  SysResult SetMode(uint32_t mode) override {
    // Only a list no one may write keeps that on Windows: read-only.
    FILE_BASIC_INFO basic{};
    if (!::GetFileInformationByHandleEx(handle_.get(), FileBasicInfo, &basic, sizeof basic)) {
      return LastError();
    }
    if ((mode & 0222) == 0) {
      basic.FileAttributes |= FILE_ATTRIBUTE_READONLY;
    } else {
      basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    }
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return ::SetFileInformationByHandle(handle_.get(), FileBasicInfo, &basic, sizeof basic)
               ? SysResult::Ok()
               : LastError();
  }
  SysResult SetOwner(uint32_t, uint32_t) override { return SysResult::Ok(); }
  SysResult SetGroup(uint32_t) override { return SysResult::Ok(); }
  Status Writer(std::string_view path, std::unique_ptr<WritableFile>* out) override {
    HANDLE raw = INVALID_HANDLE_VALUE;
    if (!::DuplicateHandle(::GetCurrentProcess(), handle_.get(), ::GetCurrentProcess(), &raw, 0,
                           FALSE, DUPLICATE_SAME_ACCESS)) {
      return windows::LastError(Op::kCreate).At(path);
    }
    windows::UniqueHandle copy(raw);
    VX_RETURN_IF_ERROR(BufferedWritableFile<windows::WindowsFile>::New(
        copy.get(), windows::IdOf(handle_.get()), path, out));
    copy.release();  // the writer's now
    return Status::Ok();
  }
  ConsoleDevice& TraceDevice() override { return trace_; }
  int TraceFailure() const override { return trace_.failure(); }

 private:
  windows::UniqueHandle handle_;
  NightlyTrace<TraceSystem> trace_;
};

SysResult FileOf(HANDLE handle, std::unique_ptr<NightlyFile>* out) {
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  out->reset(new WindowsNightlyFile(handle));
  return SysResult::Ok();
}

class WindowsNightlyFolder final : public NightlyFolder {
 public:
  /// `path`: the folder's full path ("C:\BBS"); empty for the machine's
  /// root, whose entries are the drives.
  explicit WindowsNightlyFolder(std::wstring path) : path_(std::move(path)) {}

  SysResult Stat(NodeInfo* info) override {
    if (path_.empty()) {
      *info = NodeInfo{};
      info->type = NodeInfo::Type::kFolder;
      return SysResult::Ok();
    }
    std::wstring full = LongForm(path_);
    if (!full.ends_with(L'\\')) full += L'\\';
    const windows::UniqueHandle handle(::CreateFileW(
        full.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle.valid()) return LastError();
    *info = InfoOf(handle.get());
    return SysResult::Ok();
  }
  SysResult StatEntry(std::string_view name, NodeInfo* info) override {
    std::wstring entry;
    if (SysResult named = Entry(path_, name, &entry); !named.ok()) return named;
    const windows::UniqueHandle handle(
        ::CreateFileW(entry.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle.valid()) return LastError();
    *info = InfoOf(handle.get());
    return SysResult::Ok();
  }
  SysResult OpenFolder(std::string_view name, std::unique_ptr<NightlyFolder>* out) override {
    std::wstring path;
    if (SysResult joined = Joined(path_, name, &path); !joined.ok()) return joined;
    const std::wstring full = LongForm(path);
    const DWORD attributes = ::GetFileAttributesW(full.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return Result(ERROR_DIRECTORY);
    *out = std::make_unique<WindowsNightlyFolder>(std::move(path));
    return SysResult::Ok();
  }
  SysResult ReadLink(std::string_view, std::string*) override {
    return Result(ERROR_NOT_SUPPORTED);
  }
  SysResult CreateFile(std::string_view name, std::unique_ptr<NightlyFile>* out) override {
    return Open(name, GENERIC_READ | GENERIC_WRITE, kShareAll, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                out);
  }
  SysResult OpenToLook(std::string_view name, std::unique_ptr<NightlyFile>* out) override {
    return Open(name, GENERIC_READ, kShareAll, OPEN_EXISTING,
                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, out);
  }
  SysResult OpenLock(std::string_view name, std::unique_ptr<NightlyFile>* out) override {
    return Open(name, GENERIC_READ | GENERIC_WRITE, kShareAll, OPEN_ALWAYS,
                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, out);
  }
  SysResult OpenTrace(std::string_view name, std::unique_ptr<NightlyFile>* out) override {
    return Open(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_ALWAYS,
                FILE_ATTRIBUTE_NORMAL, out);
  }
  SysResult Exchange(std::string_view, std::string_view) override {
    return Result(ERROR_NOT_SUPPORTED);
  }
  SysResult RenameNoReplace(std::string_view from, std::string_view to) override {
    std::wstring source;
    std::wstring target;
    if (SysResult named = Entry(path_, from, &source); !named.ok()) return named;
    if (SysResult named = Entry(path_, to, &target); !named.ok()) return named;
    return ::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) ? SysResult::Ok()
                                                                                 : LastError();
  }
  SysResult Rename(std::string_view from, std::string_view to) override {
    std::wstring source;
    std::wstring target;
    if (SysResult named = Entry(path_, from, &source); !named.ok()) return named;
    if (SysResult named = Entry(path_, to, &target); !named.ok()) return named;
    if (::GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES &&
        ::ReplaceFileW(target.c_str(), source.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                       nullptr, nullptr)) {
      return SysResult::Ok();
    }
    return ::MoveFileExW(source.c_str(), target.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? SysResult::Ok()
               : LastError();
  }
  SysResult Remove(std::string_view name) override {
    std::wstring entry;
    if (SysResult named = Entry(path_, name, &entry); !named.ok()) return named;
    return ::DeleteFileW(entry.c_str()) ? SysResult::Ok() : LastError();
  }
  SysResult Names(std::vector<std::string>* names) override {
    names->clear();
    std::wstring pattern;
    if (SysResult named = Entry(path_, "*", &pattern); !named.ok()) return named;
    WIN32_FIND_DATAW found;
    const windows::Owned<::FindClose> search(::FindFirstFileW(pattern.c_str(), &found));
    if (!search.valid()) return LastError();
    do {
      const std::wstring_view name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      std::string utf8;
      AppendWtf8(name, &utf8);
      names->push_back(std::move(utf8));
    } while (::FindNextFileW(search.get(), &found));
    // The end of the listing, or a failure on the way: not taken for the
    // whole of it.
    if (const DWORD code = ::GetLastError(); code != ERROR_NO_MORE_FILES) return Result(code);
    return SysResult::Ok();
  }
  SysResult MakeFolder(std::string_view name) override {
    std::wstring entry;
    if (SysResult named = Entry(path_, name, &entry); !named.ok()) return named;
    if (::CreateDirectoryW(entry.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS) {
      return SysResult::Ok();
    }
    return LastError();
  }
  SysResult WriteWholeFile(std::string_view name, std::string_view text) override {
    std::wstring entry;
    if (SysResult named = Entry(path_, name, &entry); !named.ok()) return named;
    const windows::UniqueHandle handle(::CreateFileW(
        entry.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) return LastError();
    // A write that wrote nothing has no code of its own: a failed write.
    return ResultOf(windows::WindowsFile::WriteAll(handle.get(), text), ERROR_WRITE_FAULT);
  }

 private:
  // CreateFileW of the entry `name`, the file held open into `*out`.
  SysResult Open(std::string_view name, DWORD access, DWORD share, DWORD disposition, DWORD flags,
                 std::unique_ptr<NightlyFile>* out) {
    std::wstring entry;
    if (SysResult named = Entry(path_, name, &entry); !named.ok()) return named;
    return FileOf(::CreateFileW(entry.c_str(), access, share, nullptr, disposition, flags, nullptr),
                  out);
  }

  std::wstring path_;
};

class WindowsNightlySystem final : public NightlySystem {
 public:
  SysResult OpenRoot(std::unique_ptr<NightlyFolder>* out) override {
    *out = std::make_unique<WindowsNightlyFolder>(std::wstring());
    return SysResult::Ok();
  }
  SysResult CurrentPath(std::string* path) override {
    // Asked again with the room the answer needs until it fits: a folder
    // past the first room is no failure (and leaves no code to tell).
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
      const DWORD n = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
      if (n == 0) return LastError();
      if (n < buffer.size()) {
        buffer.resize(n);
        break;
      }
      buffer.resize(n);
    }
    path->clear();
    AppendWtf8(std::wstring_view(buffer), path);
    return SysResult::Ok();
  }
  uint32_t EffectiveUser() override { return kRunnerUser; }
  std::string UserName(uint32_t) override {
    wchar_t buffer[UNLEN + 1];
    DWORD size = UNLEN + 1;
    if (!::GetUserNameW(buffer, &size) || size == 0) return "?";
    std::string name;
    AppendWtf8(std::wstring_view(buffer, size - 1), &name);
    return name;
  }
  SysResult FindUser(std::string_view, NightlyUser*) override {
    return Result(ERROR_NOT_SUPPORTED);
  }
  SysResult BecomeUser(const NightlyUser&) override { return Result(ERROR_NOT_SUPPORTED); }
  SysResult ReadConfig(std::string_view path, std::size_t limit, std::string* text, bool* regular,
                       bool* too_long) override {
    *regular = true;
    *too_long = false;
    // As the program takes a path it is given: at any length, relative to
    // the current folder.
    std::wstring wide;
    if (SysResult named = ResultOf(windows::SystemPath(path, windows::kFileLimit, Op::kOpen, &wide),
                                   ERROR_FILE_NOT_FOUND);
        !named.ok()) {
      return named;
    }
    const windows::UniqueHandle handle(::CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr,
                                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                                     nullptr));
    if (!handle.valid()) return LastError();
    if (InfoOf(handle.get()).type != NodeInfo::Type::kFile) {
      *regular = false;
      return Result(ERROR_DIRECTORY);
    }
    text->clear();
    char buffer[8192];
    for (;;) {
      DWORD n = 0;
      if (!::ReadFile(handle.get(), buffer, sizeof buffer, &n, nullptr)) return LastError();
      if (n == 0) break;
      if (text->size() + n > limit) {
        *too_long = true;
        return Result(ERROR_FILE_TOO_LARGE);
      }
      text->append(buffer, n);
    }
    return SysResult::Ok();
  }
  uint32_t NewFileMode() override { return 0666; }
  std::string RandomName() override {
    constexpr std::string_view kCharacters =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    uint64_t mix = static_cast<uint64_t>(now.QuadPart) ^
                   (static_cast<uint64_t>(::GetCurrentProcessId()) << 32);
    std::string name;
    for (int i = 0; i < 6; ++i) {
      mix = mix * 6364136223846793005u + 1442695040888963407u;
      name += kCharacters[(mix >> 56) % kCharacters.size()];
    }
    return name;
  }
  std::string ErrorText(int code) override {
    char text[256];
    const std::string_view message = Env::Default().ErrorText(code, text, sizeof text);
    return message.empty() ? "error " + std::to_string(code) : std::string(message);
  }
  int StopSignal() override { return Env::Default().CtrlBreak().load() ? 2 : 0; }
  std::string_view SignalName(int) override { return "INT"; }
  SysResult MakeFolders(std::string_view path) override {
    std::wstring wide;
    if (SysResult converted = Wide(path, &wide); !converted.ok()) return converted;
    for (std::size_t at = 3; at <= wide.size(); ++at) {
      if (at != wide.size() && wide[at] != L'\\' && wide[at] != L'/') continue;
      const std::wstring part = wide.substr(0, at);
      if (!::CreateDirectoryW(part.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
        return LastError();
      }
    }
    return SysResult::Ok();
  }
  SysResult OpenKernelLog(std::unique_ptr<NightlyFile>*) override {
    return Result(ERROR_NOT_SUPPORTED);
  }
  void SetUmask(uint32_t) override {}
};

}  // namespace

NightlySystem& DefaultNightlySystem() {
  static WindowsNightlySystem system;
  return system;
}

Status StartNightly() { return StartPlatform(); }

}  // namespace veldrix
