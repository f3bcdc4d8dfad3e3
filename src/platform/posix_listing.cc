#include "platform/posix_listing.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

#include "platform/c_path.h"
#include "platform/entry_names.h"
#include "platform/heap_object.h"
#include "platform/posix_break.h"
#include "platform/posix_files.h"

namespace veldrix::posix {
namespace {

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
    const int error = errno;
    ::close(fd);
    errno = error;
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
        if (errno == ENOENT) return Status::Error(err::kDeviceRead, Op::kRead, ENOENT);
        return PosixError(errno, Op::kRead);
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
        return PosixError(error, Op::kRead);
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
    Retries retries;
    while (stream_.Rewind() < 0) {
      if (!retries.Again(errno)) return PosixError(errno, Op::kRead);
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

}  // namespace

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

Status OpenListing(std::string_view path, std::unique_ptr<Directory>* out) {
  out->reset();
  const CPath p(path);
  if (!p.ok()) return UnusablePath(p, Op::kOpen).At(path);
  const int fd = OpenDescriptor(p.c_str(), kListingFlags);
  if (fd < 0) return PosixError(errno, Op::kOpen, p.c_str()).At(path);
  return Listing(fd, out).At(path);
}

}  // namespace veldrix::posix
