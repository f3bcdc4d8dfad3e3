// The platform on POSIX systems.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

#include "platform/c_path.h"
#include "platform/entry_names.h"
#include "platform/env.h"
#include "platform/heap_object.h"
#include "platform/local_date.h"
#include "platform/posix_error.h"
#include "text/write_buffer.h"

namespace veldrix {
namespace {

// Set by the SIGINT handler, read at the next console write. A signal
// handler can only reach a variable of static storage; a lock-free atomic
// may be set from it.
BreakFlag g_break_pending{false};

extern "C" void OnInterrupt(int) { g_break_pending.store(true, std::memory_order_relaxed); }

// The handler is installed without SA_RESTART, so that Ctrl-C ends a call
// that waits (the open of a FIFO without a reader, a write to a stalled
// pipe): such a call fails with EINTR. A call interrupted by anything but
// a pending break is made again, but never for ever: a file system that
// fails every call so (a misbehaving network or FUSE one) would hold the
// run at full speed with no end. One Retries counts the failures in a row
// of one call; after kMaxRetries of them the call's failure stands, a
// run-time stop (162).
class Retries {
 public:
  static constexpr int kMaxRetries = 1000;

  /// True when the call that failed with `error` is to be made again:
  /// EINTR (or, where the caller waits for it, EAGAIN) with no break
  /// pending, fewer than kMaxRetries times in a row.
  bool Again(int error, bool again_too = false) {
    const bool transient =
        error == EINTR || (again_too && (error == EAGAIN || error == EWOULDBLOCK));
    if (!transient || g_break_pending != 0) return false;
    return ++count_ < kMaxRetries;
  }

 private:
  int count_ = 0;
};

// Once a break is pending the run only ends. A terminal stops a process
// of a background job that writes to it (under `stty tostop`) or discards
// its input, with SIGTTOU; blocked, the signal is not sent and the call is
// made. So a background run that gets Ctrl-C writes its "^C" and ends,
// and is never left stopped.
void HoldOffTerminalStops() {
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTTOU);
  ::pthread_sigmask(SIG_BLOCK, &stops, nullptr);
}

Status OutOfMemory(Op op) { return Status::Error(err::kHeapOverflow, op, ENOMEM); }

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

// openat(2) relative to the directory `dir` (or AT_FDCWD), made again when
// interrupted, never on 0, 1 or 2.
int OpenAt(int dir, const char* path, int flags, mode_t mode = 0) {
  int fd;
  Retries retries;
  do {
    fd = ::openat(dir, path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && retries.Again(errno, true));
  return AboveStandardStreams(fd);
}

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

// open(2) of a path of any length, made again when interrupted, never on
// 0, 1 or 2. A path the system takes whole (shorter than PATH_MAX) is one
// call; a longer one is opened a piece at a time, each piece the longest
// that ends in a separator and that the system takes, relative to the
// directory the piece before it opened. A single name longer than that
// fails with ENAMETOOLONG. Returns the descriptor, or -1 with errno set.
int OpenDescriptor(const char* path, int flags, mode_t mode = 0) {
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

/// Maps errno to the error number of the run-time stop. An operation
/// interrupted by Ctrl-Break fails with EINTR; the run then ends as the
/// break, whatever number this gives.
Status PosixError(int error, Op op, const char* path = nullptr) {
  const bool directory_exists = error != ENOENT || path == nullptr || ParentExists(path);
  return Status::Error(PosixErrorNumber(error, op, directory_exists), op, error);
}

/// What a path that cannot be handed to the system gets: memory that could
/// not be had, or a zero byte in it (a path no file has).
Status UnusablePath(const CPath& path, Op op) {
  return path.out_of_memory() ? OutOfMemory(op) : Status::Error(err::kPathNotFound, op, ENOENT);
}

// How long a write waits for room once a break is pending.
constexpr int kBreakWriteWaitMs = 1000;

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

class PosixConsoleDevice final : public ConsoleDevice {
 public:
  PosixConsoleDevice() : terminal_(::isatty(STDOUT_FILENO) == 1) {
    struct stat st;
    if (::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode)) id_ = IdOf(st);
  }
  Status Write(std::string_view data) override {
    return WriteAll(STDOUT_FILENO, data, Op::kConsole);
  }
  bool IsTerminal() const override { return terminal_; }
  // Called as a break takes effect. The keys typed ahead belong to the
  // program only while it is the terminal's foreground job; a background
  // run leaves them to the job that has the terminal.
  void DiscardPendingInput() override {
    HoldOffTerminalStops();
    if (::isatty(STDIN_FILENO) != 1) return;
    if (::tcgetpgrp(STDIN_FILENO) != ::getpgrp()) return;
    ::tcflush(STDIN_FILENO, TCIFLUSH);
  }
  FileId Id() const override { return id_; }

 private:
  bool terminal_;
  FileId id_;
};

class PosixWritableFile final : public WritableFile, public HeapObject {
 public:
  // `path` names the file in what its failures tell: a copy of it, taken
  // from malloc, is part of the object's own memory.
  static PosixWritableFile* New(int fd, FileId id, std::string_view path) {
    void* memory = std::malloc(sizeof(PosixWritableFile) + path.size());
    if (memory == nullptr) return nullptr;
    auto* file = ::new (memory) PosixWritableFile(fd, id, path.size());
    if (!path.empty()) std::memcpy(file->path_bytes(), path.data(), path.size());
    return file;
  }
  ~PosixWritableFile() override {
    if (fd_ >= 0) {
      (void)Flush();  // what was written before a stop stays in the file
      ::close(fd_);
    }
  }
  Status Append(std::string_view data) override {
    return buffer_.Append(data, [this](std::string_view out) { return WriteOut(out); });
  }
  Status Flush() override {
    return buffer_.Flush([this](std::string_view out) { return WriteOut(out); });
  }
  Status Close() override {
    if (fd_ < 0) return Status::Ok();
    Status flushed = Flush();
    const int fd = fd_;
    fd_ = -1;
    // A file without a name (it or its folder was removed during the run)
    // took all it was given, and nobody can read it.
    struct stat st;
    const bool unnamed = ::fstat(fd, &st) == 0 && st.st_nlink == 0;
    // After EINTR the descriptor is closed all the same: never close twice.
    if (::close(fd) != 0 && flushed.ok() && errno != EINTR) {
      return PosixError(errno, Op::kClose).At(path());
    }
    if (flushed.ok() && unnamed) {
      return Status::Error(err::kFileNotFound, Op::kClose, ENOENT).At(path());
    }
    return flushed;
  }
  FileId Id() const override { return id_; }

 private:
  PosixWritableFile(int fd, FileId id, std::size_t path_length)
      : fd_(fd), id_(id), path_length_(path_length) {}
  char* path_bytes() { return reinterpret_cast<char*>(this + 1); }
  std::string_view path() { return std::string_view(path_bytes(), path_length_); }
  Status WriteOut(std::string_view data) {
    if (fd_ < 0) return Status::Ok();
    Status written = WriteAll(fd_, data, Op::kWrite);
    if (!written.ok()) return std::move(written).At(path());
    return written;
  }

  int fd_;
  FileId id_;
  std::size_t path_length_;
  WriteBuffer buffer_;
};

// A description file, read up to the size it had when it was opened: what
// is appended while it is read (the trace piped through `tee` into the
// tree) is not read, so no file can make a run endless. A file that
// shrinks ends where its data ends.
class PosixSequentialFile final : public SequentialFile, public HeapObject {
 public:
  // `st` is the fstat of the open descriptor `fd`.
  PosixSequentialFile(int fd, const struct stat& st)
      : fd_(fd),
        id_(IdOf(st)),
        left_(st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0),
        opened_(VersionOf(st)) {}
  ~PosixSequentialFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  Status Read(char* buffer, std::size_t n, std::size_t* got) override {
    *got = 0;
    if (left_ < n) n = static_cast<std::size_t>(left_);
    if (n == 0) return Status::Ok();
    Retries retries;
    for (;;) {
      const ssize_t r = ::read(fd_, buffer, n);
      if (r >= 0) {
        *got = static_cast<std::size_t>(r);
        // At the end of the data the file has shrunk: nothing more comes.
        left_ = r == 0 ? 0 : left_ - *got;
        return Status::Ok();
      }
      // The file is opened non-blocking (see OpenSequentialFile), which a
      // regular file ignores. Should one say it would block all the same
      // (a mandatory lock, an odd file system), the read waits after all.
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && !blocking_) {
        blocking_ = true;
        const int flags = ::fcntl(fd_, F_GETFL);
        if (flags >= 0 && ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) == 0) continue;
        return PosixError(errno, Op::kRead);
      }
      if (!retries.Again(errno)) return PosixError(errno, Op::kRead);
    }
  }
  Status Close() override {
    if (fd_ < 0) return Status::Ok();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) return PosixError(errno, Op::kClose);
    return Status::Ok();
  }
  FileId Id() const override { return id_; }
  Status Changed(bool* changed) override {
    *changed = false;
    struct stat st;
    if (fd_ < 0) return Status::Ok();
    if (::fstat(fd_, &st) != 0) return PosixError(errno, Op::kRead);
    *changed = !(VersionOf(st) == opened_);
    return Status::Ok();
  }

 private:
  // What tells a file rewritten: its size and modification time.
  struct Version {
    int64_t size;
    int64_t seconds;
    long nanoseconds;
    friend bool operator==(const Version&, const Version&) = default;
  };
  static Version VersionOf(const struct stat& st) {
#if defined(__APPLE__)
    const long nanoseconds = st.st_mtimespec.tv_nsec;
#elif defined(_POSIX_C_SOURCE) && _POSIX_C_SOURCE >= 200809L
    const long nanoseconds = st.st_mtim.tv_nsec;
#else
    const long nanoseconds = 0;
#endif
    return Version{static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_mtime),
                   nanoseconds};
  }

  int fd_;
  FileId id_;
  uint64_t left_;  // bytes of the size at the open not read yet
  bool blocking_ = false;
  Version opened_;
};

// The checks of every description file opened: `fd` is open, non-blocking
// (so that a FIFO put in the file's place cannot hang the run); only a
// regular file is read, and a regular file's reads do not heed the flag,
// so it stays set (see PosixSequentialFile::Read).
Status ReadableFile(int fd, std::unique_ptr<SequentialFile>* out) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    return PosixError(error, Op::kOpen);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return PosixError(S_ISDIR(st.st_mode) ? EISDIR : EACCES, Op::kOpen);
  }
  out->reset(new (std::nothrow) PosixSequentialFile(fd, st));
  if (*out == nullptr) {
    ::close(fd);
    return OutOfMemory(Op::kOpen);
  }
  return Status::Ok();
}

// The flags of every directory opened for a listing: as a directory only,
// and non-blocking.
constexpr int kListingFlags = O_RDONLY | O_DIRECTORY | O_NONBLOCK;

// True when the directory open on `fd` has been removed (no name links to
// it any more). Its listing failing with ENOENT is then its end, as the C
// library's readdir has it; on a live directory ENOENT is a fault of the
// file system (a network or FUSE one), never a listing that ends early.
bool Removed(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && st.st_nlink == 0;
}

// One entry as the listing gives it; `name` is valid until the next read.
struct RawEntry {
  const char* name;
  uint64_t inode;
  unsigned char type;  // DT_*, DT_UNKNOWN where the file system does not tell
};

#if defined(__linux__)
// The listing of a directory, read with getdents64 into a small buffer of
// its own. Every directory on the walk's way down stays open, so what each
// holds is what a deep tree costs: a DIR of the C library would bring a
// buffer of 32 KiB, three more system calls to open it and one more to
// rewind it.
class ListingStream {
 public:
  static constexpr std::size_t kBufferSize = 2048;  // an entry takes at most 280

  // Takes over `fd`, a directory open for reading; never fails.
  static bool Open(int fd, ListingStream* stream) {
    stream->fd_ = fd;
    return true;
  }
  ~ListingStream() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

  // 1 with the next entry in `*entry`, 0 at the end of the listing, -1
  // with errno set when the listing fails.
  int Read(RawEntry* entry) {
    for (;;) {
      if (next_ == end_) {
        ssize_t n = ::getdents64(fd_, buffer_, kBufferSize);
        if (n < 0 && errno == ENOENT && Removed(fd_)) n = 0;
        if (n <= 0) return n == 0 ? 0 : -1;
        next_ = 0;
        end_ = static_cast<std::size_t>(n);
      }
      const char* record = buffer_ + next_;
      uint64_t inode;
      unsigned short length;
      std::memcpy(&inode, record + offsetof(struct dirent64, d_ino), sizeof inode);
      std::memcpy(&length, record + offsetof(struct dirent64, d_reclen), sizeof length);
      next_ += length;
      if (inode == 0) continue;  // a deleted entry, left out as readdir does
      entry->name = record + offsetof(struct dirent64, d_name);
      entry->inode = inode;
      entry->type = static_cast<unsigned char>(record[offsetof(struct dirent64, d_type)]);
      return 1;
    }
  }
  // 0 once the listing starts again at its beginning, -1 with errno set.
  int Rewind() {
    if (::lseek(fd_, 0, SEEK_SET) < 0) return -1;
    next_ = end_ = 0;
    return 0;
  }

 private:
  int fd_ = -1;
  std::size_t next_ = 0;  // the next record in the buffer
  std::size_t end_ = 0;   // one past the last record read
  alignas(struct dirent64) char buffer_[kBufferSize];
};
#else
// The listing of a directory through the C library's DIR.
class ListingStream {
 public:
  // Takes over `fd`, a directory open for reading, closed even when this
  // fails (false, errno set).
  static bool Open(int fd, ListingStream* stream) {
    stream->dir_ = ::fdopendir(fd);
    if (stream->dir_ != nullptr) return true;
    CloseStep(fd);
    return false;
  }
  ~ListingStream() {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  int fd() const { return ::dirfd(dir_); }
  int Read(RawEntry* entry) {
    errno = 0;
    const struct dirent* d = ::readdir(dir_);
    // The end of the listing leaves errno alone; a failure sets it.
    if (d == nullptr && errno == ENOENT && Removed(::dirfd(dir_))) return 0;
    if (d == nullptr) return errno == 0 ? 0 : -1;
    entry->name = d->d_name;
    entry->inode = static_cast<uint64_t>(d->d_ino);
    entry->type = DT_UNKNOWN;
#ifdef _DIRENT_HAVE_D_TYPE
    entry->type = d->d_type;
#endif
    return 1;
  }
  // rewinddir cannot report a failure of its seek: a listing that could
  // not go back would look empty. The seek made first reports one, and
  // once it has succeeded the listing starts again at its beginning
  // whatever rewinddir's own seek does.
  int Rewind() {
    if (::lseek(::dirfd(dir_), 0, SEEK_SET) < 0) return -1;
    ::rewinddir(dir_);
    return 0;
  }

 private:
  DIR* dir_ = nullptr;
};
#endif

Status Listing(int fd, std::unique_ptr<Directory>* out);

class PosixDirectory final : public Directory, public HeapObject {
 public:
  ListingStream& stream() { return stream_; }
  // Asked for once per directory, before its first pass: taken when
  // asked.
  FileId Id() const override {
    if (!id_) {
      struct stat st;
      id_ = ::fstat(stream_.fd(), &st) == 0 ? IdOf(st) : FileId{};
    }
    return *id_;
  }
  Status Next(DirEntry* entry, bool* found) override {
    *found = false;
    entry_id_.reset();
    Retries retries;
    for (;;) {
      RawEntry raw;
      const int read = stream_.Read(&raw);
      if (read <= 0) {
        name_ = {};
        if (read == 0) return Status::Ok();
        if (retries.Again(errno)) continue;
        // A live directory whose listing says it has gone (see Removed).
        if (errno == ENOENT) return Status::Error(err::kDeviceRead, Op::kRead, ENOENT).Listing();
        return PosixError(errno, Op::kRead).Listing();
      }
      const char* name = raw.name;
      if (IsSelfOrParent(name)) continue;
      name_ = name;
      inode_ = raw.inode;
      entry->name = name_;
      entry->attributes = name[0] == '.' ? attr::kHidden : 0;
      entry->regular_file = false;
      entry->unfollowed_link = false;
      unsigned char type = raw.type;
      bool skip = false;
      VX_RETURN_IF_ERROR(ResolveType(name, &type, entry, &skip));
      if (skip) continue;
      if (type == DT_DIR) entry->attributes |= attr::kDirectory;
      entry->regular_file = type == DT_REG;
      *found = true;
      return Status::Ok();
    }
  }
  // The entry's type says all but for a link (followed) and where the
  // file system does not tell; then the file itself is asked, once.
  // `*skip` when the entry has gone since it was listed.
  Status ResolveType(const char* name, unsigned char* type, DirEntry* entry, bool* skip) {
    if (*type != DT_LNK && *type != DT_UNKNOWN) return Status::Ok();
    struct stat st;
    if (::fstatat(stream_.fd(), name, &st, 0) == 0) {
      *type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_FIFO;
      entry_id_ = IdOf(st);
      return Status::Ok();
    }
    const int error = errno;
    VX_RETURN_IF_ERROR(TargetUnseen(name, error, *type == DT_LNK, entry, skip));
    *type = DT_FIFO;  // neither file nor directory
    entry_id_ = FileId{};
    return Status::Ok();
  }
  // What an entry whose target could not be looked at (fstatat failed
  // with `error`) is. A link whose target is gone or refused is an
  // unfollowed link; a failure of any other kind (an I/O error, a stale
  // handle of a network file system, memory) stops the run, as a failed
  // listing does. An entry of unknown type is a link only when its own
  // look says so; one that has gone since it was listed is skipped.
  Status TargetUnseen(const char* name, int error, bool link, DirEntry* entry, bool* skip) {
    if (!link) {
      struct stat own;
      if (::fstatat(stream_.fd(), name, &own, AT_SYMLINK_NOFOLLOW) != 0) {
        *skip = errno == ENOENT;
        return Status::Ok();
      }
      if (!S_ISLNK(own.st_mode)) return Status::Ok();
    }
    switch (error) {
      case ENOENT:
      case ENOTDIR:
      case ELOOP:
      case EACCES:
      case EPERM:
        entry->unfollowed_link = true;
        return Status::Ok();
      default:
        return PosixError(error, Op::kRead).Listing();
    }
  }
  FileId EntryId() override {
    if (name_.empty()) return FileId{};  // no entry, or past the last one
    if (!entry_id_) {
      struct stat st;
      entry_id_ = ::fstatat(stream_.fd(), name_.data(), &st, 0) == 0 ? IdOf(st) : FileId{};
    }
    return *entry_id_;
  }
  bool EntryCouldBe(const FileId& id) override {
    if (name_.empty()) return false;
    if (entry_id_) return *entry_id_ == id;
    // An entry that is no link names its own inode; on the file systems
    // where the listing's inode differs from the file's, the own-file test
    // on the opened descriptor still holds.
    return inode_ == id.inode;
  }
  Status OpenSubdirectory(std::string_view name, std::unique_ptr<Directory>* out) override {
    out->reset();
    const CPath n(name);
    if (!n.ok()) return UnusablePath(n, Op::kOpen);
    const int fd = OpenAt(stream_.fd(), n.c_str(), kListingFlags);
    if (fd < 0) return PosixError(errno, Op::kOpen).Listing();
    return Listing(fd, out);
  }
  Status OpenFile(std::string_view name, std::unique_ptr<SequentialFile>* out) override {
    out->reset();
    const CPath n(name);
    if (!n.ok()) return UnusablePath(n, Op::kOpen);
    const int fd = OpenAt(stream_.fd(), n.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return PosixError(errno, Op::kOpen);
    return ReadableFile(fd, out);
  }
  Status Rewind() override {
    name_ = {};
    entry_id_.reset();
    Retries retries;
    while (stream_.Rewind() < 0) {
      if (!retries.Again(errno)) return PosixError(errno, Op::kRead).Listing();
    }
    return Status::Ok();
  }

 private:
  ListingStream stream_;
  mutable std::optional<FileId> id_;
  std::string_view name_;           // the entry last read, valid until the next read
  uint64_t inode_ = 0;              // the entry's inode as the listing gives it
  std::optional<FileId> entry_id_;  // the entry's identity, once looked up
};

// A listing of the directory open on `fd`, which it takes over.
Status Listing(int fd, std::unique_ptr<Directory>* out) {
  auto* directory = new (std::nothrow) PosixDirectory;
  if (directory == nullptr) {
    ::close(fd);
    return OutOfMemory(Op::kOpen).Listing();
  }
  if (!ListingStream::Open(fd, &directory->stream())) {
    const int error = errno;
    delete directory;
    return PosixError(error, Op::kOpen).Listing();
  }
  out->reset(directory);
  return Status::Ok();
}

// Reads up to `size` first bytes of the file open on `fd` into `buffer`;
// -1 with errno set when the read fails.
ssize_t ReadHead(int fd, char* buffer, std::size_t size) {
  std::size_t got = 0;
  Retries retries;
  while (got < size) {
    const ssize_t n = ::pread(fd, buffer + got, size - got, static_cast<off_t>(got));
    if (n < 0 && retries.Again(errno)) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// Opens the file at `path` for writing, made when it does not exist, and
// empties it only when it may be replaced: an existing regular file that
// is empty or whose first bytes `replaceable` accepts. Any other regular
// file is left as it was (error 80); FIFOs and devices are opened as they
// are. The file is opened without O_TRUNC and looked at through the open
// descriptor, so what is tested is what is emptied: a file put in its
// place in between is tested afresh. `*st` gets the open file's fstat.
Status OpenForReplacing(const char* path, Replaceable* replaceable, int* out, struct stat* st) {
  if (replaceable == nullptr) {
    const int fd = OpenDescriptor(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) return PosixError(errno, Op::kCreate, path);
    if (::fstat(fd, st) != 0) *st = {};
    *out = fd;
    return Status::Ok();
  }
  // A name that keeps being swapped for another file is given up on.
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const int fd = OpenDescriptor(path, O_WRONLY | O_CREAT, 0666);
    if (fd < 0) return PosixError(errno, Op::kCreate, path);
    if (::fstat(fd, st) != 0) {
      const int error = errno;
      ::close(fd);
      return PosixError(error, Op::kCreate);
    }
    if (!S_ISREG(st->st_mode) || st->st_size == 0) {
      *out = fd;
      return Status::Ok();
    }
    // The open for writing cannot read: the file is read on a second
    // descriptor, checked to be the same file.
    const int reader = OpenDescriptor(path, O_RDONLY | O_NONBLOCK);
    struct stat seen;
    if (reader < 0 || ::fstat(reader, &seen) != 0 || !(IdOf(seen) == IdOf(*st))) {
      const int error = errno;
      if (reader >= 0) ::close(reader);
      ::close(fd);
      // A file that cannot be read cannot be told to be a list.
      if (reader < 0 && error != ENOENT) return Status::Error(err::kFileExists, Op::kCreate, error);
      continue;  // another file has the name by now
    }
    char head[kReplaceableHead];
    const ssize_t got = ReadHead(reader, head, sizeof head);
    const int error = errno;
    ::close(reader);
    if (got < 0) {
      ::close(fd);
      return PosixError(error, Op::kRead);
    }
    if (!replaceable(std::string_view(head, static_cast<std::size_t>(got)))) {
      ::close(fd);
      return Status::Error(err::kFileExists, Op::kCreate, EEXIST);
    }
    int truncated;
    Retries retries;
    do {
      truncated = ::ftruncate(fd, 0);
    } while (truncated != 0 && retries.Again(errno));
    if (truncated != 0) {
      const int failed = errno;
      ::close(fd);
      return PosixError(failed, Op::kCreate);
    }
    st->st_size = 0;
    *out = fd;
    return Status::Ok();
  }
  return Status::Error(err::kHardware, Op::kCreate, EAGAIN);
}

class PosixEnv final : public Env {
 public:
  char PathSeparator() const override { return '/'; }
  ConsoleDevice& StandardOutput() override { return console_; }
  void WriteStandardError(std::string_view text) override {
    (void)WriteAll(STDERR_FILENO, text, Op::kConsole);
  }
  std::string_view ErrorText(int code, char* buffer, std::size_t size) override {
    const std::string_view text = std::strerror(code);
    const std::size_t n = std::min(text.size(), size);
    std::copy_n(text.begin(), n, buffer);
    return std::string_view(buffer, n);
  }
  const BreakFlag& CtrlBreak() const override { return g_break_pending; }

  int64_t Now() override { return static_cast<int64_t>(::time(nullptr)); }

  CivilDate LocalDate(int64_t time, int64_t* next_day) override {
    return LocalDateOf<time_t>(
        time, next_day,
        [](time_t t, struct tm* local) { return ::localtime_r(&t, local) != nullptr; },
        [](struct tm* local) { return ::mktime(local); });
  }

  Status CreateWritableFile(std::string_view path, Replaceable* replaceable,
                            std::unique_ptr<WritableFile>* out) override {
    out->reset();
    const CPath p(path);
    if (!p.ok()) return UnusablePath(p, Op::kCreate).At(path);
    int fd = -1;
    struct stat st;
    VX_RETURN_IF_ERROR(OpenForReplacing(p.c_str(), replaceable, &fd, &st).At(path));
    out->reset(PosixWritableFile::New(fd, IdOf(st), path));
    if (*out == nullptr) {
      ::close(fd);
      return OutOfMemory(Op::kCreate);
    }
    return Status::Ok();
  }

  Status OpenSequentialFile(std::string_view path, std::unique_ptr<SequentialFile>* out) override {
    out->reset();
    const CPath p(path);
    if (!p.ok()) return UnusablePath(p, Op::kOpen);
    const int fd = OpenDescriptor(p.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return PosixError(errno, Op::kOpen, p.c_str()).At(path);
    return ReadableFile(fd, out).At(path);
  }

  Status OpenDirectory(std::string_view path, std::unique_ptr<Directory>* out) override {
    out->reset();
    const CPath p(path);
    if (!p.ok()) return UnusablePath(p, Op::kOpen).Listing().At(path);
    const int fd = OpenDescriptor(p.c_str(), kListingFlags);
    if (fd < 0) return PosixError(errno, Op::kOpen, p.c_str()).Listing().At(path);
    return Listing(fd, out).At(path);
  }

 private:
  PosixConsoleDevice console_;
};

// The stack a run uses at most: the console's and the reader's buffers
// and the frames around them (about 195 KiB), with room to spare. A stack limit (`ulimit -s`) below
// it stops the run at its start with the run-time stop for memory, never a crash part way.
constexpr std::size_t kRunStack = std::size_t{224} << 10;
constexpr std::size_t kPageSize = 4096;

// Where a fault during ReserveStack returns to. Like the break flag, state
// a signal handler must reach.
sigjmp_buf g_stack_probe;

extern "C" void OnStackProbeFault(int) { ::siglongjmp(g_stack_probe, 1); }

// Touches kRunStack bytes of stack below the caller, page by page
// downwards.
[[gnu::noinline]] void TouchStack() {
  char area[kRunStack];
  volatile char* const page = area;  // every store is made
  for (std::size_t top = kRunStack; top > 0; top -= kPageSize) page[top - 1] = 0;
}

// The stack grows on demand, and under a limit of the address space
// (`ulimit -v`) or of the stack a growth that finds none left is a
// SIGSEGV. So the stack the run will use is taken now, before anything is
// opened or written, once: a stack never shrinks again. When it cannot be
// had, the run ends at once with the run-time stop for memory.
void ReserveStack() {
  // The fault is handled on a stack of its own, since the one that faulted
  // has no room left.
  static char fault_stack[std::size_t{64} << 10];
  stack_t alternate{};
  alternate.ss_sp = fault_stack;
  alternate.ss_size = sizeof fault_stack;
  stack_t saved_stack{};
  if (::sigaltstack(&alternate, &saved_stack) != 0) return;
  struct sigaction probe;
  std::memset(&probe, 0, sizeof probe);
  probe.sa_handler = OnStackProbeFault;
  sigemptyset(&probe.sa_mask);
  probe.sa_flags = SA_ONSTACK;
  struct sigaction saved_action;
  volatile bool reserved = false;
  if (::sigaction(SIGSEGV, &probe, &saved_action) == 0) {
    // A SIGSEGV blocked by whoever started the program would end it.
    sigset_t fault;
    sigemptyset(&fault);
    sigaddset(&fault, SIGSEGV);
    sigset_t saved_mask;
    ::pthread_sigmask(SIG_UNBLOCK, &fault, &saved_mask);
    if (sigsetjmp(g_stack_probe, 1) == 0) {
      TouchStack();
      reserved = true;
    }
    ::pthread_sigmask(SIG_SETMASK, &saved_mask, nullptr);
    ::sigaction(SIGSEGV, &saved_action, nullptr);
  } else {
    reserved = true;  // no probe: the run takes its chance
  }
  if ((saved_stack.ss_flags & SS_DISABLE) != 0) {
    alternate.ss_flags = SS_DISABLE;
    ::sigaltstack(&alternate, nullptr);
  } else {
    ::sigaltstack(&saved_stack, nullptr);
  }
  if (!reserved) {
    char line[kRuntimeErrorLineSize];
    (void)WriteAll(STDERR_FILENO, kOutOfMemoryLine, Op::kConsole);
    (void)WriteAll(STDERR_FILENO,
                   RuntimeErrorLine(Status::Error(err::kHeapOverflow, Op::kNone), line),
                   Op::kConsole);
    ::_exit(err::kHeapOverflow);
  }
}

}  // namespace

void StartPlatform() {
  ReserveStack();
  ::tzset();
  // A run started with SIGINT ignored (a background job of a script,
  // `trap '' INT`) was told to take no break: it keeps it ignored.
  struct sigaction inherited;
  if (::sigaction(SIGINT, nullptr, &inherited) != 0 || inherited.sa_handler != SIG_IGN) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: see Retry
    ::sigaction(SIGINT, &action, nullptr);
  }
  // A closed pipe on standard output is reported by the write itself, and
  // a write past the file-size limit (`ulimit -f`) fails with EFBIG, a
  // disk write error, instead of ending the program.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

Env& Env::Default() {
  static PosixEnv env;
  return env;
}

}  // namespace veldrix
