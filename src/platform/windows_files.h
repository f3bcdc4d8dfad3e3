// Files on Windows: description files and the list.
#pragma once

#include <memory>
#include <string_view>

#include "base/status.h"
#include "platform/env.h"
#include "platform/windows_api.h"
#include "platform/windows_calls.h"

namespace veldrix::windows {

/// The handle calls of a list file: the System of BufferedWritableFile,
/// for the program's list and the runner's.
struct WindowsFile {
  using Handle = HANDLE;
  // INVALID_HANDLE_VALUE, which is no constant expression.
  static inline const HANDLE kClosed = INVALID_HANDLE_VALUE;
  static Status WriteAll(HANDLE handle, std::string_view data) {
    return windows::WriteAll(handle, data, Op::kWrite);
  }
  // No second look at the name: the program's list is opened without
  // FILE_SHARE_DELETE, so its name cannot go while it is open; the
  // runner's temporary file takes none either.
  static Status Close(HANDLE handle, std::string_view /*path*/, const FileId& /*id*/) {
    if (!::CloseHandle(handle)) return LastError(Op::kClose);
    return Status::Ok();
  }
  static void Discard(HANDLE handle) { ::CloseHandle(handle); }
};

/// Takes over `*handle`, a file open for reading, as a description file:
/// only a file on a disk is taken.
Status ReadableFile(UniqueHandle* handle, std::unique_ptr<SequentialFile>* out);

/// Env::CreateWritableFile.
Status CreateWritable(std::string_view path, Replaceable* replaceable,
                      std::unique_ptr<WritableFile>* out);

}  // namespace veldrix::windows
