// The system calls every POSIX platform file makes, made one way: opens at
// any length of path (never on 0, 1 or 2, made again when interrupted),
// errno as the Status of the run-time stop, whole writes, the identity of a
// file and the second look at a name.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string_view>

#include "base/status.h"
#include "platform/c_path.h"
#include "platform/env.h"

namespace veldrix::posix {

/// openat(2) relative to the directory `dir` (or AT_FDCWD), made again
/// when interrupted, never on 0, 1 or 2. Returns the descriptor, or -1
/// with errno set.
int OpenAt(int dir, const char* path, int flags, mode_t mode = 0);

/// open(2) of a path of any length, made again when interrupted, never on
/// 0, 1 or 2; see posix_calls.cc.
int OpenDescriptor(const char* path, int flags, mode_t mode = 0);

/// The Status of `error`, an errno value of an operation of kind `op`;
/// `path`, when given, tells a missing file (2) from a missing directory
/// (3).
Status PosixError(int error, Op op, const char* path = nullptr);

/// What a path that cannot be handed to the system gets: memory that
/// could not be had, or a zero byte in it (a path no file has).
Status UnusablePath(const CPath& path, Op op);

/// Writes all of `data` to `fd`; see posix_calls.cc for the waits.
Status WriteAll(int fd, std::string_view data, Op op);

/// The identity of the file `st` describes.
FileId IdOf(const struct stat& st);

/// The second look at a name no single answer of the file system is
/// trusted on: `name` relative to the directory open on `dir`, or with
/// AT_FDCWD a path of any length, links followed. 0 with `*st` filled, or
/// the errno of the look.
int LookAgain(int dir, const char* name, struct stat* st);

/// True when `name` (as for LookAgain) no longer leads to the file `id`:
/// nothing has the name any more (ENOENT, ENOTDIR) or another file has
/// it. A look that fails otherwise tells nothing, and is false.
bool NoLongerLeadsTo(int dir, const char* name, const FileId& id);

}  // namespace veldrix::posix
