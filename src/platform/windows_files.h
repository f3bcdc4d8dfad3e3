// Files on Windows: description files and the list.
#pragma once

#include <memory>
#include <string_view>

#include "base/status.h"
#include "platform/env.h"
#include "platform/windows_calls.h"

namespace veldrix::windows {

/// Takes over `*handle`, a file open for reading, as a description file:
/// only a file on a disk is taken.
Status ReadableFile(UniqueHandle* handle, std::unique_ptr<SequentialFile>* out);

/// Env::CreateWritableFile.
Status CreateWritable(std::string_view path, Replaceable* replaceable,
                      std::unique_ptr<WritableFile>* out);

}  // namespace veldrix::windows
