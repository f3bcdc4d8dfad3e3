// The Win32 calls every Windows platform file makes, made one way: the
// error codes as the Status of the run-time stop, whole writes, handles
// that close themselves, paths in the form a call takes at any length,
// the identity of a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/status.h"
#include "platform/env.h"
#include "platform/windows_api.h"

namespace veldrix::windows {

/// The Status of `code`, a Win32 error code of an operation of kind `op`.
Status WindowsError(DWORD code, Op op);
/// WindowsError of GetLastError().
Status LastError(Op op);

/// Writes all of `data` to `handle`; see windows_calls.cc for the waits.
Status WriteAll(HANDLE handle, std::string_view data, Op op);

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

/// The UTF-16 form of `utf8`, a path the program holds, for a Windows
/// call: as it is while shorter than `limit`, in the long-path form at
/// any length past it. A path with a zero byte names nothing: path not
/// found. May throw std::bad_alloc.
Status SystemPath(std::string_view utf8, std::size_t limit, Op op, std::wstring* out);

FileId IdOf(const BY_HANDLE_FILE_INFORMATION& info);
/// The identity of the file open on `handle`; invalid when it cannot be
/// told.
FileId IdOf(HANDLE handle);

/// Opens a file or directory only to ask about it, links followed. Asks for
/// no access and shares everything, so it never conflicts with an open file.
HANDLE OpenForQuery(const wchar_t* path);

}  // namespace veldrix::windows
