// The platform on POSIX systems.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "platform/c_path.h"
#include "platform/env.h"
#include "platform/write_buffer.h"

namespace veldrix {
namespace {

// Set by the SIGINT handler, read at the next console write. A signal
// handler can only reach a variable of static storage.
volatile sig_atomic_t g_break_pending = 0;

extern "C" void OnInterrupt(int) { g_break_pending = 1; }

// True when the directory part of `path` names an existing directory.
bool ParentExists(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return true;  // the current directory
  if (slash == path) return true;     // the root
  char parent[1024];
  const std::size_t n = static_cast<std::size_t>(slash - path);
  std::memcpy(parent, path, n);
  parent[n] = '\0';
  struct stat st;
  return ::stat(parent, &st) == 0 && S_ISDIR(st.st_mode);
}

/// Maps errno to the error number of the run-time stop.
Status PosixError(int error, Op op, const char* path = nullptr) {
  int number = err::kHardware;
  switch (error) {
    case ENOENT:
      number = path != nullptr && !ParentExists(path) ? err::kPathNotFound : err::kFileNotFound;
      break;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      number = err::kPathNotFound;
      break;
    case EMFILE:
    case ENFILE:
      number = err::kTooManyOpenFiles;
      break;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
      number = err::kAccessDenied;
      break;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    case EFBIG:
      number = err::kDiskWrite;
      break;
    case EROFS:
      number = err::kWriteProtected;
      break;
    case EPIPE:
      number = err::kDeviceWrite;
      break;
    case EIO:
      number = op == Op::kRead ? err::kDeviceRead : err::kDeviceWrite;
      break;
    default:
      break;
  }
  return Status::Error(number, op);
}

// Writes all of `data` to `fd`.
Status WriteAll(int fd, std::string_view data, Op op) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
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

class PosixConsoleDevice : public ConsoleDevice {
 public:
  PosixConsoleDevice() : terminal_(::isatty(STDOUT_FILENO) == 1) {}
  Status Write(std::string_view data) override {
    return WriteAll(STDOUT_FILENO, data, Op::kConsole);
  }
  bool IsTerminal() const override { return terminal_; }
  void DiscardPendingInput() override {
    if (::isatty(STDIN_FILENO) == 1) ::tcflush(STDIN_FILENO, TCIFLUSH);
  }

 private:
  bool terminal_;
};

class PosixWritableFile : public WritableFile {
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

class PosixSequentialFile : public SequentialFile {
 public:
  explicit PosixSequentialFile(int fd) : fd_(fd) {}
  ~PosixSequentialFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  Status Read(char* buffer, std::size_t n, std::size_t* got) override {
    *got = 0;
    for (;;) {
      const ssize_t r = ::read(fd_, buffer, n);
      if (r >= 0) {
        *got = static_cast<std::size_t>(r);
        return Status::Ok();
      }
      if (errno != EINTR) return PosixError(errno, Op::kRead);
    }
  }
  Status Close() override {
    if (fd_ < 0) return Status::Ok();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) return PosixError(errno, Op::kClose);
    return Status::Ok();
  }

 private:
  int fd_;
};

class PosixDirectory : public Directory {
 public:
  PosixDirectory(DIR* dir, FileId id) : dir_(dir), id_(id) {}
  ~PosixDirectory() override { ::closedir(dir_); }
  FileId Id() const override { return id_; }
  bool Next(DirEntry* entry) override {
    for (;;) {
      errno = 0;
      const struct dirent* d = ::readdir(dir_);
      if (d == nullptr) {
        name_ = {};
        return false;
      }
      const char* name = d->d_name;
      if (IsSelfOrParent(name)) continue;
      name_ = name;
      entry->name = name_;
      entry->attributes = name[0] == '.' ? attr::kHidden : 0;
      entry->regular_file = false;
      unsigned char type = DT_UNKNOWN;
#ifdef _DIRENT_HAVE_D_TYPE
      type = d->d_type;
#endif
      if (type == DT_LNK || type == DT_UNKNOWN) {
        struct stat st;
        if (::fstatat(::dirfd(dir_), name, &st, 0) == 0) {
          type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_FIFO;
        } else {
          type = DT_FIFO;  // a dangling link: neither file nor directory
        }
      }
      if (type == DT_DIR) entry->attributes |= attr::kDirectory;
      entry->regular_file = type == DT_REG;
      return true;
    }
  }
  FileId EntryId() override {
    if (name_.empty()) return FileId{};  // no entry, or past the last one
    struct stat st;
    if (::fstatat(::dirfd(dir_), name_.data(), &st, 0) != 0) return FileId{};
    return IdOf(st);
  }

 private:
  DIR* dir_;
  FileId id_;
  std::string_view name_;  // points into the dirent, valid until the next readdir
};

class PosixEnv : public Env {
 public:
  PosixEnv() {
    ::tzset();
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    // A closed pipe on standard output is reported by the write itself.
    ::signal(SIGPIPE, SIG_IGN);
  }

  char PathSeparator() const override { return '/'; }
  ConsoleDevice& StandardOutput() override { return console_; }
  void WriteStandardError(std::string_view text) override {
    (void)WriteAll(STDERR_FILENO, text, Op::kConsole);
  }
  bool Pending() const override { return g_break_pending != 0; }

  CivilDate Today() override {
    const time_t now = ::time(nullptr);
    struct tm local;
    if (::localtime_r(&now, &local) == nullptr) return CivilDate{1980, 1, 1};
    return CivilDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  }

  Status CreateWritableFile(std::string_view path, std::unique_ptr<WritableFile>* out) override {
    const CPath p(path);
    if (!p.ok()) return Status::Error(err::kPathNotFound, Op::kCreate);
    int fd;
    do {
      fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return PosixError(errno, Op::kCreate, p.c_str());
    struct stat st;
    FileId id;
    if (::fstat(fd, &st) == 0) id = IdOf(st);
    *out = std::make_unique<PosixWritableFile>(fd, id);
    return Status::Ok();
  }

  Status OpenSequentialFile(std::string_view path, std::unique_ptr<SequentialFile>* out) override {
    const CPath p(path);
    if (!p.ok()) return Status::Error(err::kPathNotFound, Op::kOpen);
    // Non-blocking, so that a FIFO put in the file's place cannot hang the
    // run; only a regular file is read.
    int fd;
    do {
      fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return PosixError(errno, Op::kOpen, p.c_str());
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
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    *out = std::make_unique<PosixSequentialFile>(fd);
    return Status::Ok();
  }

  bool OpenDirectory(std::string_view path, std::unique_ptr<Directory>* out) override {
    const CPath p(path);
    if (!p.ok()) return false;
    DIR* dir = ::opendir(p.c_str());
    if (dir == nullptr) return false;
    struct stat st;
    if (::fstat(::dirfd(dir), &st) != 0) {
      ::closedir(dir);
      return false;
    }
    *out = std::make_unique<PosixDirectory>(dir, IdOf(st));
    return true;
  }

 private:
  PosixConsoleDevice console_;
};

}  // namespace

Env& Env::Default() {
  static PosixEnv env;
  return env;
}

}  // namespace veldrix
