#include "platform/posix_calls.h"

#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/posix_break.h"
#include "platform/posix_error.h"

namespace veldrix::posix {

namespace {

// Moves a descriptor the program opened off 0, 1 and 2: a closed standard
// output must stay closed, or the trace would be written into the list.
// Returns the descriptor to use, or -1 with errno set.
int AboveStandardStreams(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int error = errno;
  ::close(fd);
  errno = error;
  return moved;
}

}  // namespace

// openat(2) relative to the directory `dir` (or AT_FDCWD), made again when
// interrupted, never on 0, 1 or 2.
int OpenAt(int dir, const char* path, int flags, mode_t mode) {
  int fd;
  Retries retries;
  do {
    fd = ::openat(dir, path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && retries.Again(errno, true));
  return AboveStandardStreams(fd);
}

namespace {

// Closes a descriptor of a step on the way, errno left as it was.
void CloseStep(int fd) {
  if (fd == AT_FDCWD) return;
  const int error = errno;
  ::close(fd);
  errno = error;
}

// The directories on the way down a long path need no more than the right
// to pass through them.
#if defined(O_PATH)
constexpr int kStepFlags = O_PATH | O_DIRECTORY;
#elif defined(O_SEARCH)
constexpr int kStepFlags = O_SEARCH | O_DIRECTORY;
#else
constexpr int kStepFlags = O_RDONLY | O_DIRECTORY | O_NONBLOCK;
#endif

}  // namespace

// open(2) of a path of any length, made again when interrupted, never on
// 0, 1 or 2. A path the system takes whole (shorter than PATH_MAX) is one
// call; a longer one is opened a piece at a time, each piece the longest
// that ends in a separator and that the system takes, relative to the
// directory the piece before it opened. A single name longer than that
// fails with ENAMETOOLONG. Returns the descriptor, or -1 with errno set.
int OpenDescriptor(const char* path, int flags, mode_t mode) {
  if (std::strlen(path) < PATH_MAX) return OpenAt(AT_FDCWD, path, flags, mode);
  char piece[PATH_MAX];
  int dir = AT_FDCWD;
  const char* rest = path;
  while (std::strlen(rest) >= PATH_MAX) {
    const char* cut = nullptr;
    for (const char* c = rest; c < rest + PATH_MAX - 1; ++c) {
      if (*c == '/') cut = c;
    }
    if (cut == nullptr) {
      CloseStep(dir);
      errno = ENAMETOOLONG;
      return -1;
    }
    const std::size_t n = static_cast<std::size_t>(cut - rest) + 1;
    std::memcpy(piece, rest, n);
    piece[n] = '\0';
    const int next = OpenAt(dir, piece, kStepFlags);
    CloseStep(dir);
    if (next < 0) return -1;
    dir = next;
    rest = cut + 1;
  }
  // A path that ends in a separator names the directory reached.
  const int fd = OpenAt(dir, *rest == '\0' ? "." : rest, flags, mode);
  CloseStep(dir);
  return fd;
}

namespace {

// True when the directory part of `path` names an existing directory.
bool ParentExists(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return true;  // the current directory
  if (slash == path) return true;     // the root
  const std::size_t n = static_cast<std::size_t>(slash - path);
  const CPath parent(std::string_view(path, n));
  if (!parent.ok()) return true;  // cannot be told: the file's own absence counts
  if (n < PATH_MAX) {
    struct stat st;
    return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  const int fd = OpenDescriptor(parent.c_str(), kStepFlags);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace

/// Maps errno to the error number of the run-time stop. An operation
/// interrupted by Ctrl-Break fails with EINTR; the run then ends as the
/// break, whatever number this gives.
Status PosixError(int error, Op op, const char* path) {
  const bool directory_exists = error != ENOENT || path == nullptr || ParentExists(path);
  return Status::Error(PosixErrorNumber(error, op, directory_exists), op, error);
}

/// What a path that cannot be handed to the system gets: memory that could
/// not be had, or a zero byte in it (a path no file has).
Status UnusablePath(const CPath& path, Op op) {
  return path.out_of_memory() ? Status::OutOfMemory(op)
                              : Status::Error(err::kPathNotFound, op, ENOENT);
}

namespace {

// How long a write waits for room once a break is pending.
constexpr int kBreakWriteWaitMs = 1000;

}  // namespace

// Writes all of `data` to `fd`. Once a break is pending each write waits
// at most a second for room, and fails when none comes; a further Ctrl-C
// ends only the wait under way, a later write waits again. So a slow
// reader still gets the rest of the trace and the "^C", and a stalled pipe
// holds up the end of the run by a second for each write that is left.
Status WriteAll(int fd, std::string_view data, Op op) {
  Retries retries;
  int full = 0;  // EAGAIN in a row
  while (!data.empty()) {
    std::size_t chunk = data.size();
    if (g_break_pending != 0) {
      HoldOffTerminalStops();
      struct pollfd ready = {fd, POLLOUT, 0};
      if (::poll(&ready, 1, kBreakWriteWaitMs) != 1) return PosixError(EINTR, op);
      // A pipe with room takes this much without waiting.
      if (chunk > PIPE_BUF) chunk = PIPE_BUF;
    }
    const ssize_t n = ::write(fd, data.data(), chunk);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A descriptor inherited non-blocking (standard output left so by
        // another program) waits for room like a blocking one; Ctrl-C ends
        // the wait with EINTR. Once a break is pending the wait above is
        // the bounded one.
        // A descriptor that keeps saying so though poll finds room fails
        // after kMaxRetries tries in a row, a break pending or not.
        const int error = errno;
        if (++full >= Retries::kMaxRetries) return PosixError(error, op);
        if (g_break_pending != 0) continue;
        struct pollfd ready = {fd, POLLOUT, 0};
        if (::poll(&ready, 1, -1) < 0 && !retries.Again(errno)) return PosixError(errno, op);
        continue;
      }
      if (retries.Again(errno)) continue;
      return PosixError(errno, op);
    }
    // A short write: the device took nothing and said no more.
    if (n == 0) return Status::Error(err::kDiskWrite, op, ENOSPC);
    data.remove_prefix(static_cast<std::size_t>(n));
    retries = Retries();
    full = 0;
  }
  return Status::Ok();
}

FileId IdOf(const struct stat& st) {
  return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), true};
}

namespace {

// What a path too long for one call is opened with to be looked at: no
// right to read it is needed.
#if defined(O_PATH)
constexpr int kLookFlags = O_PATH;
#else
constexpr int kLookFlags = O_RDONLY | O_NONBLOCK;
#endif

}  // namespace

int LookAgain(int dir, const char* name, struct stat* st) {
  Retries retries;
  for (;;) {
    int looked;
    if (dir == AT_FDCWD && std::strlen(name) >= PATH_MAX) {
      const int fd = OpenDescriptor(name, kLookFlags);
      looked = fd < 0 ? -1 : ::fstat(fd, st);
      if (fd >= 0) CloseStep(fd);
    } else {
      looked = ::fstatat(dir, name, st, 0);
    }
    if (looked == 0) return 0;
    if (!retries.Again(errno)) return errno;
  }
}

bool NoLongerLeadsTo(int dir, const char* name, const FileId& id) {
  if (!id.valid) return false;
  struct stat st;
  const int error = LookAgain(dir, name, &st);
  if (error == 0) return !(IdOf(st) == id);
  return error == ENOENT || error == ENOTDIR;
}

}  // namespace veldrix::posix
