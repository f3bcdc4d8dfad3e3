// Files on POSIX: description files and the list.
#pragma once

#include <memory>
#include <string_view>

#include "base/status.h"
#include "platform/env.h"

namespace veldrix::posix {

/// A description file of `fd`, open for reading: only a regular file is
/// taken; `fd` is closed on failure.
Status ReadableFile(int fd, std::unique_ptr<SequentialFile>* out);

/// Env::CreateWritableFile.
Status CreateWritable(std::string_view path, Replaceable* replaceable,
                      std::unique_ptr<WritableFile>* out);

}  // namespace veldrix::posix
