// A file of the real POSIX platform opened for reading by its path, for the
// tests of what such an open tells: the checks of a description file
// (posix_files.h) after an open(2) of the whole path, at any length. The
// program itself opens description files only relative to their folder.
#pragma once

#ifndef _WIN32

#include <errno.h>
#include <fcntl.h>

#include <memory>
#include <string_view>

#include "platform/c_path.h"
#include "platform/env.h"
#include "platform/posix_calls.h"
#include "platform/posix_files.h"

namespace veldrix::testing {

inline Status OpenByPath(std::string_view path, std::unique_ptr<SequentialFile>* out) {
  out->reset();
  const CPath p(path);
  if (!p.ok()) return posix::UnusablePath(p, Op::kOpen);
  const int fd = posix::OpenDescriptor(p.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return posix::PosixError(errno, Op::kOpen, p.c_str()).At(path);
  return posix::ReadableFile(fd, out).At(path);
}

}  // namespace veldrix::testing

#endif
