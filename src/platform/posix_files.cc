#include "platform/posix_files.h"

#include <errno.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/memory.h"
#include "platform/buffered_file.h"
#include "platform/posix_break.h"
#include "platform/posix_calls.h"

namespace veldrix::posix {

namespace {

// The descriptor calls of the list file.
struct PosixFile {
  using Handle = int;
  static constexpr int kClosed = -1;
  static Status WriteAll(int fd, std::string_view data) {
    return posix::WriteAll(fd, data, Op::kWrite);
  }
  // A file without a name at its close (it or its folder was removed
  // during the run) took all it was given, and nobody can read it: 2.
  // Its path decides, looked at again; its link count does not, since
  // some file systems report 0 for every file.
  static Status Close(int fd, std::string_view path, const FileId& id) {
    // After EINTR the descriptor is closed all the same: never close twice.
    if (::close(fd) != 0 && errno != EINTR) return PosixError(errno, Op::kClose);
    const CPath p(path);
    if (!p.ok()) return UnusablePath(p, Op::kClose);
    if (NoLongerLeadsTo(AT_FDCWD, p.c_str(), id)) {
      return Status::Error(err::kFileNotFound, Op::kClose, ENOENT);
    }
    return Status::Ok();
  }
  static void Discard(int fd) { ::close(fd); }
};
using PosixWritableFile = BufferedWritableFile<PosixFile>;

// A description file, read up to the size it had when it was opened: what
// is appended while it is read (the trace piped through `tee` into the
// tree) is not read, so no file can make a run endless. A file that
// shrinks ends where its data ends.
class PosixSequentialFile final : public SequentialFile, public AllocatedObject {
 public:
  // `st` is the fstat of the open descriptor `fd`.
  PosixSequentialFile(int fd, const struct stat& st) noexcept
      : fd_(fd),
        id_(IdOf(st)),
        left_(st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0),
        opened_(VersionOf(st)) {}
  ~PosixSequentialFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  Status Read(char* buffer, std::size_t n, std::size_t* got) override {
    *got = 0;
    if (n == 0) return Status::Ok();
    if (left_ < n) n = static_cast<std::size_t>(left_);
    if (n == 0) return ended_ ? Status::Ok() : ReadPastSize(buffer);
    VX_RETURN_IF_ERROR(ReadSome(buffer, n, got));
    // At the end of the data the file has shrunk: nothing more comes.
    if (*got == 0) ended_ = true;
    left_ = *got == 0 ? 0 : left_ - *got;
    return Status::Ok();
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
    *changed = beyond_size_;
    struct stat st;
    if (fd_ < 0 || beyond_size_) return Status::Ok();
    if (::fstat(fd_, &st) != 0) return PosixError(errno, Op::kRead);
    *changed = !(VersionOf(st) == opened_);
    return Status::Ok();
  }

 private:
  // Once the size at the open is read, one read more tells whether the
  // file holds more: it grew, or its file system reported a size short
  // of its data (some FUSE and network ones do). What it finds is not
  // handed on; the file counts as changed. `buffer` has room for a byte.
  Status ReadPastSize(char* buffer) {
    ended_ = true;
    std::size_t got = 0;
    VX_RETURN_IF_ERROR(ReadSome(buffer, 1, &got));
    beyond_size_ = got > 0;
    return Status::Ok();
  }
  // One read(2) of up to `n` bytes into `*got`, made again when
  // interrupted. The file is opened non-blocking (see ReadableFile),
  // which a regular file ignores. Should one say it would block all the
  // same (a mandatory lock, an odd file system), the read waits after all.
  Status ReadSome(char* buffer, std::size_t n, std::size_t* got) {
    Retries retries;
    for (;;) {
      const ssize_t r = ::read(fd_, buffer, n);
      if (r >= 0) {
        *got = static_cast<std::size_t>(r);
        return Status::Ok();
      }
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && !blocking_) {
        blocking_ = true;
        const int flags = ::fcntl(fd_, F_GETFL);
        if (flags >= 0 && ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) == 0) continue;
        return PosixError(errno, Op::kRead);
      }
      if (!retries.Again(errno)) return PosixError(errno, Op::kRead);
    }
  }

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
  bool ended_ = false;        // the read past the size is made, or the data ended
  bool beyond_size_ = false;  // that read found more than the size at the open
  Version opened_;
};

}  // namespace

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
  PosixSequentialFile* file = nullptr;
  if (Status made = Make(Op::kOpen, &file, fd, st); !made.ok()) {
    ::close(fd);
    return made;
  }
  out->reset(file);
  return Status::Ok();
}

namespace {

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

// One open of the file at `path` for OpenForReplacing, made when it does
// not exist: `*fd` open for writing, and for reading too when
// `*readable`; `*st` its fstat. A regular file (or none yet) is opened to
// be read too, so that its head is read on the descriptor that empties
// it; a FIFO or a device only for writing, as it always was (a FIFO waits
// for its reader). `*again` when a regular file's name was taken by
// something else in between.
Status OpenToReplace(const char* path, int* fd, bool* readable, struct stat* st, bool* again) {
  *again = false;
  struct stat before;
  const int looked = LookAgain(AT_FDCWD, path, &before);
  const bool regular = looked == ENOENT || (looked == 0 && S_ISREG(before.st_mode));
  *fd = regular ? OpenDescriptor(path, O_RDWR | O_CREAT, 0666) : -1;
  *readable = *fd >= 0;
  // A file that may be written but not read is opened for writing alone.
  if (*fd < 0 && regular && errno != EACCES) return PosixError(errno, Op::kCreate, path);
  if (*fd < 0) *fd = OpenDescriptor(path, O_WRONLY | O_CREAT, 0666);
  if (*fd < 0) return PosixError(errno, Op::kCreate, path);
  if (::fstat(*fd, st) != 0) {
    const int error = errno;
    ::close(*fd);
    return PosixError(error, Op::kCreate);
  }
  if (*readable && !S_ISREG(st->st_mode)) {
    ::close(*fd);
    *again = true;
  }
  return Status::Ok();
}

// The first bytes of a file, as many as a read gives, at most
// kReplaceableHead.
struct Head {
  char bytes[kReplaceableHead];
  ssize_t got = 0;
};

// The first bytes of the regular file `st` open on `fd` into `*head`. Whether the file is empty is
// told by this read, not by its reported size: some file systems report 0
// for a file with data. A file open only for writing is read on a second
// descriptor, checked to be the same file; `*again` when another file has
// the name by now. `fd` is closed on failure and when `*again`.
Status ReadHeadOf(const char* path, int fd, bool readable, const struct stat& st, Head* head,
                  bool* again) {
  *again = false;
  int reader = fd;
  if (!readable) {
    reader = OpenDescriptor(path, O_RDONLY | O_NONBLOCK);
    struct stat seen;
    if (reader < 0 || ::fstat(reader, &seen) != 0 || !(IdOf(seen) == IdOf(st))) {
      const int error = errno;
      if (reader >= 0) ::close(reader);
      ::close(fd);
      // A file that cannot be read cannot be told to be a list.
      if (reader < 0 && (error == EACCES || error == EPERM)) {
        return Status::Error(err::kFileExists, Op::kCreate, error);
      }
      if (reader < 0 && error != ENOENT) return PosixError(error, Op::kCreate);
      *again = true;  // another file has the name by now
      return Status::Ok();
    }
  }
  head->got = ReadHead(reader, head->bytes, sizeof head->bytes);
  const int error = errno;
  if (reader != fd) ::close(reader);
  if (head->got < 0) {
    ::close(fd);
    return PosixError(error, Op::kRead);
  }
  return Status::Ok();
}

// Opens the file at `path` for writing, made when it does not exist, and
// empties it only when it may be replaced: an existing regular file that
// is empty or whose first bytes `replaceable` accepts. Any other regular
// file is left as it was (error 80); FIFOs and devices are opened as they
// are. The file is opened without O_TRUNC and looked at through the open
// descriptor, so what is tested is what is emptied: a file put in its
// place in between is tested afresh. `*st` gets the open file's fstat.
Status OpenForReplacing(const char* path, Replaceable* replaceable, int* out, struct stat* st) {
  // A name that keeps being swapped for another file is given up on.
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    int fd = -1;
    bool readable = false;
    bool again = false;
    VX_RETURN_IF_ERROR(OpenToReplace(path, &fd, &readable, st, &again));
    if (again) continue;
    if (!S_ISREG(st->st_mode)) {
      *out = fd;
      return Status::Ok();
    }
    Head head;
    VX_RETURN_IF_ERROR(ReadHeadOf(path, fd, readable, *st, &head, &again));
    if (again) continue;
    // A read at its start that gives nothing: an empty file.
    if (head.got > 0 &&
        !replaceable(std::string_view(head.bytes, static_cast<std::size_t>(head.got)))) {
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

}  // namespace

Status CreateWritable(std::string_view path, Replaceable* replaceable,
                      std::unique_ptr<WritableFile>* out) {
  out->reset();
  const CPath p(path);
  if (!p.ok()) return UnusablePath(p, Op::kCreate).At(path);
  int fd = -1;
  struct stat st;
  VX_RETURN_IF_ERROR(OpenForReplacing(p.c_str(), replaceable, &fd, &st).At(path));
  // An fstat that failed (st zeroed) tells no identity.
  const FileId id = st.st_dev == 0 && st.st_ino == 0 ? FileId{} : IdOf(st);
  if (Status made = PosixWritableFile::New(fd, id, path, out); !made.ok()) {
    ::close(fd);
    return made;
  }
  return Status::Ok();
}

}  // namespace veldrix::posix
