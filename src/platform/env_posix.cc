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
// a pending break is made again.
bool Retry(int error) { return error == EINTR && g_break_pending == 0; }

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

// The objects of open files and directories come from the heap, once per
// open: memory the program cannot get is a run-time stop, never an
// exception. They are taken from malloc, which tells a failure by a null
// pointer. The C++ library's nothrow new is no help there: it calls the
// throwing new and catches, and when even the exception finds no memory
// (no emergency pool either, in a process that started short of memory)
// that ends in std::terminate. Only `new (std::nothrow)` exists for them.
class HeapObject {
 public:
  static void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size);
  }
  static void operator delete(void* memory) noexcept { std::free(memory); }
};

Status OutOfMemory(Op op) { return Status::Error(err::kHeapOverflow, op); }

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
  do {
    fd = ::openat(dir, path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && Retry(errno));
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
  return Status::Error(PosixErrorNumber(error, op, directory_exists), op);
}

/// What a path that cannot be handed to the system gets: memory that could
/// not be had, or a zero byte in it (a path no file has).
Status UnusablePath(const CPath& path, Op op) {
  return Status::Error(path.out_of_memory() ? err::kHeapOverflow : err::kPathNotFound, op);
}

// How long a write waits for room once a break is pending.
constexpr int kBreakWriteWaitMs = 1000;

// Writes all of `data` to `fd`. Once a break is pending each write waits
// at most a second for room, and fails when none comes; a further Ctrl-C
// ends only the wait under way, a later write waits again. So a slow
// reader still gets the rest of the trace and the "^C", and a stalled pipe
// holds up the end of the run by a second for each write that is left.
Status WriteAll(int fd, std::string_view data, Op op) {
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
        if (g_break_pending != 0) continue;
        struct pollfd ready = {fd, POLLOUT, 0};
        if (::poll(&ready, 1, -1) < 0 && !Retry(errno)) return PosixError(errno, op);
        continue;
      }
      if (Retry(errno)) continue;
      return PosixError(errno, op);
    }
    if (n == 0) return Status::Error(err::kDiskWrite, op);  // a short write
    data.remove_prefix(static_cast<std::size_t>(n));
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
  PosixWritableFile(int fd, FileId id) : fd_(fd), id_(id) {}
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
    const Status flushed = Flush();
    const int fd = fd_;
    fd_ = -1;
    // After EINTR the descriptor is closed all the same: never close twice.
    if (::close(fd) != 0 && flushed.ok() && errno != EINTR) return PosixError(errno, Op::kClose);
    return flushed;
  }
  FileId Id() const override { return id_; }

 private:
  Status WriteOut(std::string_view data) {
    return fd_ < 0 ? Status::Ok() : WriteAll(fd_, data, Op::kWrite);
  }

  int fd_;
  FileId id_;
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
      : fd_(fd), id_(IdOf(st)), left_(st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0) {}
  ~PosixSequentialFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  Status Read(char* buffer, std::size_t n, std::size_t* got) override {
    *got = 0;
    if (left_ < n) n = static_cast<std::size_t>(left_);
    if (n == 0) return Status::Ok();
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
      if (!Retry(errno)) return PosixError(errno, Op::kRead);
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

 private:
  int fd_;
  FileId id_;
  uint64_t left_;  // bytes of the size at the open not read yet
  bool blocking_ = false;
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
        // A directory removed while it is listed ends, as the C library's
        // readdir has it.
        if (n < 0 && errno == ENOENT) n = 0;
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
    for (;;) {
      RawEntry raw;
      const int read = stream_.Read(&raw);
      if (read <= 0) {
        name_ = {};
        if (read == 0) return Status::Ok();
        if (Retry(errno)) continue;
        return PosixError(errno, Op::kRead);
      }
      const char* name = raw.name;
      if (IsSelfOrParent(name)) continue;
      name_ = name;
      inode_ = raw.inode;
      entry->name = name_;
      entry->attributes = name[0] == '.' ? attr::kHidden : 0;
      entry->regular_file = false;
      unsigned char type = raw.type;
      // The entry's type says all but for a link (followed) and where the
      // file system does not tell; then the file itself is asked, once.
      if (type == DT_LNK || type == DT_UNKNOWN) {
        struct stat st;
        if (::fstatat(stream_.fd(), name, &st, 0) == 0) {
          type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_FIFO;
          entry_id_ = IdOf(st);
        } else {
          type = DT_FIFO;  // a dangling link: neither file nor directory
          entry_id_ = FileId{};
        }
      }
      if (type == DT_DIR) entry->attributes |= attr::kDirectory;
      entry->regular_file = type == DT_REG;
      *found = true;
      return Status::Ok();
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
    if (fd < 0) return PosixError(errno, Op::kOpen);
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
    while (stream_.Rewind() < 0) {
      if (!Retry(errno)) return PosixError(errno, Op::kRead);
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
    return OutOfMemory(Op::kOpen);
  }
  if (!ListingStream::Open(fd, &directory->stream())) {
    const int error = errno;
    delete directory;
    return PosixError(error, Op::kOpen);
  }
  out->reset(directory);
  return Status::Ok();
}

class PosixEnv final : public Env {
 public:
  char PathSeparator() const override { return '/'; }
  ConsoleDevice& StandardOutput() override { return console_; }
  void WriteStandardError(std::string_view text) override {
    (void)WriteAll(STDERR_FILENO, text, Op::kConsole);
  }
  const BreakFlag& CtrlBreak() const override { return g_break_pending; }

  int64_t Now() override { return static_cast<int64_t>(::time(nullptr)); }

  CivilDate LocalDate(int64_t time, int64_t* next_day) override {
    return LocalDateOf<time_t>(
        time, next_day,
        [](time_t t, struct tm* local) { return ::localtime_r(&t, local) != nullptr; },
        [](struct tm* local) { return ::mktime(local); });
  }

  Status CreateWritableFile(std::string_view path, std::unique_ptr<WritableFile>* out) override {
    const CPath p(path);
    if (!p.ok()) return UnusablePath(p, Op::kCreate);
    const int fd = OpenDescriptor(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) return PosixError(errno, Op::kCreate, p.c_str());
    struct stat st;
    FileId id;
    if (::fstat(fd, &st) == 0) id = IdOf(st);
    out->reset(new (std::nothrow) PosixWritableFile(fd, id));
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
    if (fd < 0) return PosixError(errno, Op::kOpen, p.c_str());
    return ReadableFile(fd, out);
  }

  Status OpenDirectory(std::string_view path, std::unique_ptr<Directory>* out) override {
    out->reset();
    const CPath p(path);
    if (!p.ok()) return UnusablePath(p, Op::kOpen);
    const int fd = OpenDescriptor(p.c_str(), kListingFlags);
    if (fd < 0) return PosixError(errno, Op::kOpen, p.c_str());
    return Listing(fd, out);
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
