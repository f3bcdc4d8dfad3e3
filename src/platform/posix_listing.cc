#include "platform/posix_listing.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/memory.h"
#include "platform/c_path.h"
#include "platform/entry_names.h"
#include "platform/posix_break.h"
#include "platform/posix_calls.h"
#include "platform/posix_files.h"

namespace veldrix::posix {
namespace {

// One entry as the listing gives it; `name` is valid until the next read.
struct RawEntry {
  const char* name;
  uint64_t inode;
  unsigned char type;  // DT_*, DT_UNKNOWN where the file system does not tell
};

// The listing of Linux is the system's own; elsewhere, and on Linux with
// the build option VELDRIX_PORTABLE_LISTING (so that it is built and tested
// there too), the C library's.
#if defined(__linux__) && !defined(VELDRIX_PORTABLE_LISTING)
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
        const ssize_t n = ::getdents64(fd_, buffer_, kBufferSize);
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
// The listing of a directory through the C library's DIR (POSIX readdir).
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

// What an entry is, for the walk.
enum class Kind : uint8_t { kDirectory, kRegular, kOther, kUnfollowedLink, kGone };

// The way back to a directory's name, for the second look that tells a
// removed directory: the descriptor of the directory it was listed in
// (shared with that directory, -1 once it is closed) and its name there;
// for one opened by its path, that path.
struct Origin {
  std::shared_ptr<int> parent;  // null: `name` is a path
  std::string name;
};

// A listing of the directory open on `fd`, which it takes over, reached
// from `origin`.
Status Listing(int fd, Origin origin, std::unique_ptr<Directory>* out);

class PosixDirectory final : public Directory, public AllocatedObject {
 public:
  ~PosixDirectory() override {
    if (anchor_) *anchor_ = -1;
  }
  ListingStream& stream() { return stream_; }
  Origin& origin() { return origin_; }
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
        if (errno == ENOENT) {
          // The end of a removed directory's listing, as the C library's
          // readdir has it; on a live one a fault of the file system (a
          // network or FUSE one), never a listing that ends early.
          if (Removed()) return Status::Ok();
          return Status::Error(err::kDeviceRead, Op::kRead, ENOENT);
        }
        return PosixError(errno, Op::kRead);
      }
      const char* name = raw.name;
      if (IsSelfOrParent(name)) continue;
      name_ = name;
      inode_ = raw.inode;
      entry_id_.reset();
      Kind kind = Kind::kOther;
      bool link = false;
      VX_RETURN_IF_ERROR(WhatIs(name, raw.type, &kind, &link));
      if (kind == Kind::kGone) continue;
      entry->name = name_;
      entry->attributes = name[0] == '.' ? attr::kHidden : 0;
      if (kind == Kind::kDirectory) entry->attributes |= attr::kDirectory;
      entry->regular_file = kind == Kind::kRegular;
      entry->unfollowed_link = kind == Kind::kUnfollowedLink;
      entry->link = link;
      *found = true;
      return Status::Ok();
    }
  }
  FileId EntryId() override {
    if (name_.empty()) return FileId{};  // no entry, or past the last one
    if (!entry_id_) {
      struct stat st;
      entry_id_ = LookAgain(stream_.fd(), name_.data(), &st) == 0 ? IdOf(st) : FileId{};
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
  bool EntryGone(std::string_view name) override {
    const CPath n(name);
    if (!n.ok()) return false;
    struct stat st;
    const int error = LookAgain(stream_.fd(), n.c_str(), &st);
    return error == 0 ? !S_ISDIR(st.st_mode) : error == ENOENT;
  }
  Status OpenSubdirectory(std::string_view name, std::unique_ptr<Directory>* out) override {
    out->reset();
    const CPath n(name);
    if (!n.ok()) return UnusablePath(n, Op::kOpen);
    // The anchor and the name come from the standard library: memory it
    // cannot get ends the run at its boundary (base/memory.h).
    if (!anchor_) anchor_ = std::make_shared<int>(stream_.fd());
    Origin origin;
    origin.parent = anchor_;
    origin.name.assign(name);
    const int fd = OpenAt(stream_.fd(), n.c_str(), kListingFlags);
    if (fd < 0) return PosixError(errno, Op::kOpen);
    return Listing(fd, std::move(origin), out);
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
  // What the entry `name`, listed with the type `type`, is; `*link` when
  // it is a link. The one place that answers it, for typed entries,
  // entries without a type (DT_UNKNOWN: many FUSE, network and older file
  // systems) and links alike. The listed type says all but for a link
  // (followed) and where the file system does not tell; then the file
  // itself is looked at, once. A look that fails decides by one rule: a
  // link by the link rules (its target gone or refused: an unfollowed
  // link; see UnseenTarget), any other entry that has gone since it was
  // listed (ENOENT) is passed over (kGone), and every other failure stops
  // the run, as a failed listing does.
  Status WhatIs(const char* name, unsigned char type, Kind* kind, bool* link) {
    *link = type == DT_LNK;
    if (type != DT_LNK && type != DT_UNKNOWN) {
      *kind = type == DT_DIR ? Kind::kDirectory : type == DT_REG ? Kind::kRegular : Kind::kOther;
      return Status::Ok();
    }
    struct stat st;
    int error = LookAgain(stream_.fd(), name, &st);
    if (error == 0) {
      *kind = S_ISDIR(st.st_mode)   ? Kind::kDirectory
              : S_ISREG(st.st_mode) ? Kind::kRegular
                                    : Kind::kOther;
      entry_id_ = IdOf(st);
      return Status::Ok();
    }
    entry_id_ = FileId{};
    if (type == DT_UNKNOWN) {
      // Only the entry's own look tells a link from the file it is.
      struct stat own;
      Retries retries;
      int looked;
      while ((looked = ::fstatat(stream_.fd(), name, &own, AT_SYMLINK_NOFOLLOW)) != 0 &&
             retries.Again(errno)) {
      }
      if (looked == 0) {
        *link = S_ISLNK(own.st_mode);
      } else {
        error = errno;  // the entry itself cannot be looked at
      }
    }
    if (*link) return UnseenTarget(error, kind);
    if (error == ENOENT) {
      *kind = Kind::kGone;
      return Status::Ok();
    }
    return PosixError(error, Op::kRead);
  }
  // A link whose target could not be looked at (the look failed with
  // `error`): gone or refused, it is an unfollowed link; a failure of any
  // other kind (an I/O error, a stale handle of a network file system,
  // memory) stops the run.
  static Status UnseenTarget(int error, Kind* kind) {
    switch (error) {
      case ENOENT:
      case ENOTDIR:
      case ELOOP:
      case EACCES:
      case EPERM:
        *kind = Kind::kUnfollowedLink;
        return Status::Ok();
      default:
        return PosixError(error, Op::kRead);
    }
  }
  // True when this directory has been removed: its name (in the directory
  // it was listed in, or its path) no longer leads to it. A link count of
  // 0 alone does not tell: some file systems report 0 for every file.
  // Where its parent is closed already nothing can be told, and it is
  // taken to be there.
  bool Removed() const {
    int dir = AT_FDCWD;
    if (origin_.parent) {
      dir = *origin_.parent;
      if (dir < 0) return false;
    }
    return NoLongerLeadsTo(dir, origin_.name.c_str(), Id());
  }

  ListingStream stream_;
  Origin origin_;
  /// This directory's descriptor as the directories listed in it see it;
  /// made when the first is opened.
  std::shared_ptr<int> anchor_;
  mutable std::optional<FileId> id_;
  std::string_view name_;           // the entry last read, valid until the next read
  uint64_t inode_ = 0;              // the entry's inode as the listing gives it
  std::optional<FileId> entry_id_;  // the entry's identity, once looked up
};

Status Listing(int fd, Origin origin, std::unique_ptr<Directory>* out) {
  PosixDirectory* directory = nullptr;
  if (Status made = Make(Op::kOpen, &directory); !made.ok()) {
    ::close(fd);
    return made;
  }
  directory->origin() = std::move(origin);
  if (!ListingStream::Open(fd, &directory->stream())) {
    const int error = errno;
    delete directory;
    return PosixError(error, Op::kOpen);
  }
  out->reset(directory);
  return Status::Ok();
}

}  // namespace

Status OpenListing(std::string_view path, std::unique_ptr<Directory>* out) {
  out->reset();
  const CPath p(path);
  if (!p.ok()) return UnusablePath(p, Op::kOpen).At(path);
  Origin origin;
  origin.name.assign(path);
  const int fd = OpenDescriptor(p.c_str(), kListingFlags);
  if (fd < 0) return PosixError(errno, Op::kOpen, p.c_str()).At(path);
  return Listing(fd, std::move(origin), out).At(path);
}

}  // namespace veldrix::posix
