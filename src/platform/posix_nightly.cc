// The nightly runner's system on POSIX: every file reached through the
// descriptor of its folder, links never followed where a name is written.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/random.h>
#include <sys/syscall.h>
#endif

#include <array>
#include <atomic>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/buffered_file.h"
#include "platform/nightly_system.h"
#include "platform/nightly_trace.h"
#include "platform/posix_break.h"
#include "platform/posix_calls.h"
#include "platform/posix_files.h"

namespace veldrix {
namespace {

// Holds 0 until a stop signal comes, then that signal's number for the rest of the run. OnStop
// writes it and StopSignal reads it; it is atomic because a handler can interrupt the program at
// any point.
std::atomic<int> g_stop_signal{0};

extern "C" void OnStop(int number) {
  int none = 0;
  // The exchange succeeds only while the value is still 0, so the first signal is the one named:
  // SIGTERM followed by SIGHUP leaves SIGTERM.
  g_stop_signal.compare_exchange_strong(none, number, std::memory_order_relaxed);
  // Set for each signal, also a later one. Loops such as Lock and OpenTrace look at this flag
  // after EINTR to tell a stop from an interruption they may retry.
  posix::g_break_pending.store(true, std::memory_order_relaxed);
}

// StartNightly installs OnStop for each of these, and SignalName has a case for each, so a signal
// added here needs one there. With SIGPIPE handled, a write to a pipe without a reader fails with
// EPIPE instead of ending the process.
constexpr std::array<int, 8> kStopSignals = {SIGHUP,  SIGINT,  SIGTERM, SIGQUIT,
                                             SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE};

// The runner's kind of `error`, an errno value, which stays for the
// message; its twin in windows_nightly.cc takes a Win32 error code.
SysResult Result(int error) {
  using Kind = SysResult::Kind;
  switch (error) {
    // Success must be a case of its own, since Names passes on its final errno whether or not the
    // listing failed.
    case 0:
      return SysResult::Ok();
    case ENOENT:
      return {Kind::kMissing, error};
    case EEXIST:
    case ENOTEMPTY:
      return {Kind::kExists, error};
    case ELOOP:
      return {Kind::kLink, error};
    case ENOTDIR:
      return {Kind::kNotFolder, error};
    // What flock gives under LOCK_NB when another holder has the lock, so Lock(false) reports
    // kBusy.
    case EWOULDBLOCK:
      return {Kind::kBusy, error};
    // A kernel or file system that lacks a rename flag answers with one of these, which lets a
    // caller of Exchange tell "cannot be done here" from a real failure.
    case EINVAL:
    case ENOSYS:
    case EOPNOTSUPP:
      return {Kind::kNotSupported, error};
    default:
      return {Kind::kOther, error};
  }
}

// Reads errno, so it has to come straight after the failed call; where a close or a second look
// comes between, the methods below save errno first and use Result.
SysResult LastError() { return Result(errno); }

NodeInfo InfoOf(const struct stat& st) {
  NodeInfo info;
  // A device, FIFO or socket matches none of the three tests and leaves the type at the default of
  // NodeInfo.
  if (S_ISREG(st.st_mode)) {
    info.type = NodeInfo::Type::kFile;
  } else if (S_ISDIR(st.st_mode)) {
    info.type = NodeInfo::Type::kFolder;
  } else if (S_ISLNK(st.st_mode)) {
    info.type = NodeInfo::Type::kLink;
  }
  info.owner = static_cast<uint32_t>(st.st_uid);
  info.group = static_cast<uint32_t>(st.st_gid);
  // Keeps the permission, set-id and sticky bits and drops the file type: 0100644 becomes 0644.
  info.mode = static_cast<uint32_t>(st.st_mode) & 07777u;
  info.size = static_cast<int64_t>(st.st_size);
  info.id = posix::IdOf(st);
  return info;
}

// A look at what `fd` has open.
SysResult StatOf(int fd, NodeInfo* info) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return LastError();
  *info = InfoOf(st);
  return SysResult::Ok();
}

// The name as the system takes it: a name with a zero byte is no name.
bool CName(std::string_view name, std::string* out) {
  // c_str() would end at the zero byte, and the call would then act on a shorter, different name.
  // Callers report ENOENT for such a name, as if nothing were there.
  if (name.find('\0') != std::string_view::npos) return false;
  out->assign(name);
  return true;
}

// The descriptor operations that the templates BufferedWritableFile and NightlyTrace are given as
// their parameter. All members are static, so the state stays in the templates and the descriptor
// is passed in each time.
struct FdSystem {
  using Handle = int;
  static constexpr int kClosed = -1;
  static constexpr int kWriteFailed = EIO;
  static Status WriteAll(int fd, std::string_view data) {
    return posix::WriteAll(fd, data, Op::kWrite);
  }
  static bool BreakPending() { return posix::g_break_pending != 0; }
  // The temporary file is published by its descriptor's folder, not by
  // its name: no second look at the name at its close.
  static Status Close(int fd, std::string_view /*path*/, const FileId& /*id*/) {
    // EINTR counts as closed: on Linux the descriptor is already released by then, and a second
    // close could hit a descriptor opened since by another thread.
    if (::close(fd) != 0 && errno != EINTR) return posix::PosixError(errno, Op::kClose);
    return Status::Ok();
  }
  static void Discard(int fd) { ::close(fd); }
};

// Owns one open descriptor and closes it when destroyed, which is why copying is deleted: two
// owners would close the same number twice. The trace device works on this same descriptor, while
// Writer hands out a duplicate with a life of its own.
class PosixNightlyFile final : public NightlyFile {
 public:
  explicit PosixNightlyFile(int fd) : fd_(fd), trace_(fd) {}
  ~PosixNightlyFile() override { ::close(fd_); }
  PosixNightlyFile(const PosixNightlyFile&) = delete;
  PosixNightlyFile& operator=(const PosixNightlyFile&) = delete;

  SysResult Stat(NodeInfo* info) override { return StatOf(fd_, info); }
  SysResult ReadHead(char* buffer, std::size_t size, std::size_t* got) override {
    *got = 0;
    // pread may return less than asked, so it is repeated until the buffer is full or the file
    // ends. For 8 bytes of a 5-byte file the first call gives 5, the second 0, and *got is 5 with
    // an Ok result. The file position does not move, so writes through the descriptor are not
    // affected.
    while (*got < size) {
      const ssize_t n = ::pread(fd_, buffer + *got, size - *got, static_cast<off_t>(*got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return LastError();
      if (n == 0) break;
      *got += static_cast<std::size_t>(n);
    }
    return SysResult::Ok();
  }
  SysResult Lock(bool wait) override {
    for (;;) {
      // A flock lock belongs to the open file, not to the process or the number: a duplicate made
      // by Writer shares it, and it lasts until the last such descriptor is closed.
      if (::flock(fd_, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) return SysResult::Ok();
      if (errno != EINTR) return LastError();
      // A signal that asks for a stop ends the wait as kStopped; after any other interruption the
      // lock is asked for again.
      if (posix::g_break_pending != 0) return {SysResult::Kind::kStopped, EINTR};
    }
  }
  SysResult SetMode(uint32_t mode) override {
    return ::fchmod(fd_, static_cast<mode_t>(mode)) == 0 ? SysResult::Ok() : LastError();
  }
  SysResult SetOwner(uint32_t owner, uint32_t group) override {
    return ::fchown(fd_, static_cast<uid_t>(owner), static_cast<gid_t>(group)) == 0
               ? SysResult::Ok()
               : LastError();
  }
  SysResult SetGroup(uint32_t group) override {
    // An owner of -1 tells fchown to leave the owner as it is.
    return ::fchown(fd_, static_cast<uid_t>(-1), static_cast<gid_t>(group)) == 0 ? SysResult::Ok()
                                                                                 : LastError();
  }
  Status Writer(std::string_view path, std::unique_ptr<WritableFile>* out) override {
    // The writer closes its descriptor itself, so it gets a duplicate and this object's own stays
    // usable. The duplicate is numbered 3 or higher, which keeps it off the standard streams even
    // when one of them is closed. Both share one file position.
    const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return posix::PosixError(errno, Op::kCreate).At(path);
    struct stat st;
    FileId id;
    if (::fstat(fd, &st) == 0) id = posix::IdOf(st);
    // On failure the duplicate is still ours to close; on success it belongs to the writer in
    // *out.
    if (Status made = BufferedWritableFile<FdSystem>::New(fd, id, path, out); !made.ok()) {
      ::close(fd);
      return made;
    }
    return Status::Ok();
  }
  ConsoleDevice& TraceDevice() override { return trace_; }
  int TraceFailure() const override { return trace_.failure(); }

 private:
  int fd_;
  NightlyTrace<FdSystem> trace_;
};

// Takes over `fd` from an open call made in the argument itself, so that errno is still that
// call's when `fd` is negative.
SysResult FileOf(int fd, std::unique_ptr<NightlyFile>* out) {
  if (fd < 0) return LastError();
  out->reset(new PosixNightlyFile(fd));
  return SysResult::Ok();
}

#ifdef O_PATH
// An O_PATH descriptor needs no read permission on the folder and serves as the base of the *at
// calls and for fstat. It cannot be read, so Names opens the folder a second time.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif

// A folder held by its descriptor: entries are named relative to it, so renaming or replacing the
// folder's path meanwhile does not lead the methods elsewhere. O_NOFOLLOW guards just the last
// part of a name, so a name passed in should be a single component without a slash.
class PosixNightlyFolder final : public NightlyFolder {
 public:
  explicit PosixNightlyFolder(int fd) : fd_(fd) {}
  ~PosixNightlyFolder() override { ::close(fd_); }
  PosixNightlyFolder(const PosixNightlyFolder&) = delete;
  PosixNightlyFolder& operator=(const PosixNightlyFolder&) = delete;

  SysResult Stat(NodeInfo* info) override { return StatOf(fd_, info); }
  SysResult StatEntry(std::string_view name, NodeInfo* info) override {
    std::string c;
    if (!CName(name, &c)) return Result(ENOENT);
    struct stat st;
    if (::fstatat(fd_, c.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return LastError();
    *info = InfoOf(st);
    return SysResult::Ok();
  }
  SysResult OpenFolder(std::string_view name, std::unique_ptr<NightlyFolder>* out) override {
    std::string c;
    if (!CName(name, &c)) return Result(ENOENT);
    const int fd = posix::OpenAt(fd_, c.c_str(), kFolderFlags);
    if (fd < 0) {
      // Saved because the fstatat below overwrites errno.
      const int error = errno;
      // O_PATH with O_NOFOLLOW opens no link, it fails: tell a link from
      // a file that is no folder.
      struct stat st;
      if ((error == ELOOP || error == ENOTDIR) &&
          ::fstatat(fd_, c.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        return Result(ELOOP);
      }
      // Not a link after all, so ELOOP is turned into ENOTDIR; kLink is thus reported only where
      // the second look found a link.
      return Result(error == ELOOP ? ENOTDIR : error);
    }
    out->reset(new PosixNightlyFolder(fd));
    return SysResult::Ok();
  }
  SysResult ReadLink(std::string_view name, std::string* target) override {
    std::string c;
    if (!CName(name, &c)) return Result(ENOENT);
    char buffer[4096];
    const ssize_t n = ::readlinkat(fd_, c.c_str(), buffer, sizeof buffer);
    if (n < 0) return LastError();
    // readlinkat cuts a long target without an error, so a full buffer may hold half a target and
    // is refused. The longest target accepted is 4095 bytes. No zero byte is added either, hence
    // the assign with a length.
    if (static_cast<std::size_t>(n) == sizeof buffer) return Result(ENAMETOOLONG);
    target->assign(buffer, static_cast<std::size_t>(n));
    return SysResult::Ok();
  }
  SysResult CreateFile(std::string_view name, std::unique_ptr<NightlyFile>* out) override {
    std::string c;
    if (!CName(name, &c)) return Result(ENOENT);
    // O_EXCL makes a taken name fail with kExists, even when it is a link that leads nowhere. Mode
    // 0600 keeps the new file to its owner until SetMode opens it to others.
    return FileOf(
        posix::OpenAt(fd_, c.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                      0600),
        out);
  }
  SysResult OpenToLook(std::string_view name, std::unique_ptr<NightlyFile>* out) override {
    std::string c;
    if (!CName(name, &c)) return Result(ENOENT);
    // O_NONBLOCK lets a FIFO without a writer be opened at once instead of waiting for one.
    int fd =
        posix::OpenAt(fd_, c.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno == EACCES) {
      // A file that may not be read is still looked at: its type.
#ifdef O_PATH
      fd = posix::OpenAt(fd_, c.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
#endif
    }
    // A file opened through the O_PATH fallback answers Stat, but ReadHead on it fails, as such a
    // descriptor cannot be read.
    return FileOf(fd, out);
  }
  SysResult OpenLock(std::string_view name, std::unique_ptr<NightlyFile>* out) override {
    std::string c;
    if (!CName(name, &c)) return Result(ENOENT);
    // Read only, so that a lock file another user made is still locked.
    return FileOf(
        posix::OpenAt(fd_, c.c_str(),
                      O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644),
        out);
  }
  SysResult OpenTrace(std::string_view name, std::unique_ptr<NightlyFile>* out) override {
    std::string c;
    if (!CName(name, &c)) return Result(ENOENT);
    for (;;) {
      // Opening a FIFO for writing waits for a reader, possibly for long. The loop handles EINTR
      // itself so that a stop signal ends this wait with kStopped. A regular file is emptied by
      // the open.
      const int fd = ::openat(
          fd_, c.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
      if (fd >= 0) return FileOf(fd, out);
      if (errno != EINTR) return LastError();
      if (posix::g_break_pending != 0) return {SysResult::Kind::kStopped, EINTR};
    }
  }
  SysResult Exchange(std::string_view a, std::string_view b) override {
#if defined(__linux__) && defined(SYS_renameat2)
    std::string ca;
    std::string cb;
    if (!CName(a, &ca) || !CName(b, &cb)) return Result(ENOENT);
    constexpr unsigned kExchange = 1u << 1;  // RENAME_EXCHANGE
    // Swaps the two names in one step, so neither is missing at any moment; both must exist. The
    // system call is made directly and does not depend on the C library having a wrapper.
    if (::syscall(SYS_renameat2, fd_, ca.c_str(), fd_, cb.c_str(), kExchange) == 0) {
      return SysResult::Ok();
    }
    return LastError();
#else
    (void)a;
    (void)b;
    return Result(ENOSYS);
#endif
  }
  SysResult RenameNoReplace(std::string_view from, std::string_view to) override {
    std::string cf;
    std::string ct;
    if (!CName(from, &cf) || !CName(to, &ct)) return Result(ENOENT);
#if defined(__linux__) && defined(SYS_renameat2)
    constexpr unsigned kNoReplace = 1u << 0;  // RENAME_NOREPLACE
    if (::syscall(SYS_renameat2, fd_, cf.c_str(), fd_, ct.c_str(), kNoReplace) == 0) {
      return SysResult::Ok();
    }
    // Only these two say that the flag or the call is not available, and lead to the hard link
    // below. Any other error is the answer itself: EEXIST, for one, means that `to` is taken.
    if (errno != EINVAL && errno != ENOSYS) return LastError();
#endif
    // Without the flag: a hard link fails on a name that is taken, then
    // the old name goes.
    if (::linkat(fd_, cf.c_str(), fd_, ct.c_str(), 0) != 0) return LastError();
    ::unlinkat(fd_, cf.c_str(), 0);
    return SysResult::Ok();
  }
  SysResult Rename(std::string_view from, std::string_view to) override {
    std::string cf;
    std::string ct;
    if (!CName(from, &cf) || !CName(to, &ct)) return Result(ENOENT);
    // Replaces an existing `to` in one step, unlike RenameNoReplace.
    return ::renameat(fd_, cf.c_str(), fd_, ct.c_str()) == 0 ? SysResult::Ok() : LastError();
  }
  SysResult Remove(std::string_view name) override {
    std::string c;
    if (!CName(name, &c)) return Result(ENOENT);
    // Without AT_REMOVEDIR a folder is refused, and a link is removed itself, not its target.
    return ::unlinkat(fd_, c.c_str(), 0) == 0 ? SysResult::Ok() : LastError();
  }
  SysResult Names(std::vector<std::string>* names) override {
    names->clear();
    // Opening "." anew gives a descriptor that can be read and starts at the beginning, whatever
    // flags fd_ was opened with. Once fdopendir succeeds, closedir closes it.
    const int fd = posix::OpenAt(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return LastError();
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      const int error = errno;
      ::close(fd);
      return Result(error);
    }
    // readdir returns null both at the end and on failure, and only errno tells them apart. It is
    // cleared before each call, since emplace_back may change it in between. After a failure
    // `names` keeps the entries read so far.
    errno = 0;
    while (const struct dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names->emplace_back(name);
      errno = 0;
    }
    const int error = errno;
    ::closedir(dir);
    return Result(error);
  }
  SysResult MakeFolder(std::string_view name) override {
    std::string c;
    if (!CName(name, &c)) return Result(ENOENT);
    // EEXIST comes for any kind of entry, so Ok means that the name is taken; OpenFolder tells
    // whether it is a folder.
    if (::mkdirat(fd_, c.c_str(), 0777) == 0 || errno == EEXIST) return SysResult::Ok();
    return LastError();
  }
  SysResult WriteWholeFile(std::string_view name, std::string_view text) override {
    std::string c;
    if (!CName(name, &c)) return Result(ENOENT);
    const int fd = posix::OpenAt(
        fd_, c.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return LastError();
    const Status written = posix::WriteAll(fd, text, Op::kWrite);
    // Closed before the write's result is looked at, so the descriptor is released on both paths.
    const bool closed = ::close(fd) == 0 || errno == EINTR;
    // A failed write without a system code becomes EIO, because Result(0) would report success.
    if (!written.ok()) return Result(written.system_code() != 0 ? written.system_code() : EIO);
    return closed ? SysResult::Ok() : LastError();
  }

 private:
  int fd_;
};

// The root folder, reached from the current one by "..", until a folder
// is its own parent; -1 when a step fails.
int UpToRoot() {
  constexpr int kMaxDepth = 1 << 16;
  int fd = posix::OpenAt(AT_FDCWD, ".", kFolderFlags);
  // From /a/b the steps are b to a, a to the root, then the root to itself, where the device and
  // inode match and `fd` is returned. At most two descriptors are open at a time, and the depth
  // limit ends a climb that never reaches such a folder.
  for (int depth = 0; fd >= 0 && depth < kMaxDepth; ++depth) {
    const int up = posix::OpenAt(fd, "..", kFolderFlags);
    struct stat here;
    struct stat above;
    if (up < 0 || ::fstat(fd, &here) != 0 || ::fstat(up, &above) != 0) {
      if (up >= 0) ::close(up);
      break;
    }
    if (here.st_dev == above.st_dev && here.st_ino == above.st_ino) {
      ::close(up);
      return fd;
    }
    ::close(fd);
    fd = up;
  }
  // Reached after a failed step or at the depth limit, with `fd` still open on the last folder
  // reached.
  if (fd >= 0) ::close(fd);
  return -1;
}

class PosixNightlySystem final : public NightlySystem {
 public:
  SysResult OpenRoot(std::unique_ptr<NightlyFolder>* out) override {
    // The root reached from the current folder up, by "..": what this
    // process sees as its root, also where "/" is a name that is mapped
    // elsewhere (an emulator's folder of the target's libraries).
    int fd = UpToRoot();
    // When the climb fails, for example because a folder above may not be searched, the name "/"
    // is used instead.
    if (fd < 0) fd = posix::OpenAt(AT_FDCWD, "/", kFolderFlags);
    if (fd < 0) return LastError();
    out->reset(new PosixNightlyFolder(fd));
    return SysResult::Ok();
  }
  SysResult CurrentPath(std::string* path) override {
    std::string buffer(4096, '\0');
    for (;;) {
      if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
        path->assign(buffer.c_str());
        return SysResult::Ok();
      }
      // ERANGE means the buffer was too small. It doubles from 4096 bytes, and the last size tried
      // is 2 MiB, after which the error is returned.
      if (errno != ERANGE || buffer.size() > (1u << 20)) return LastError();
      buffer.resize(buffer.size() * 2);
    }
  }
  uint32_t EffectiveUser() override { return static_cast<uint32_t>(::geteuid()); }
  std::string UserName(uint32_t id) override {
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[4096];
    // A user that is not known gives 0 with `found` null, so both are tested; the number itself
    // then serves as the name.
    if (::getpwuid_r(static_cast<uid_t>(id), &entry, buffer, sizeof buffer, &found) == 0 &&
        found != nullptr) {
      // The name lies in `buffer`, and the returned string is a copy that outlives it.
      return found->pw_name;
    }
    return std::to_string(id);
  }
  SysResult FindUser(std::string_view name, NightlyUser* user) override {
    std::string c;
    if (!CName(name, &c)) return Result(ENOENT);
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[4096];
    // The name is tried before the number: a user called "1000" wins over the user whose number is
    // 1000.
    if (::getpwnam_r(c.c_str(), &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) {
      // A number names the user whose number it is.
      char* end = nullptr;
      errno = 0;
      const unsigned long number = std::strtoul(c.c_str(), &end, 10);
      // The whole text must be a number: "12x" stops at the x, a value too large sets errno, and
      // an empty text, which strtoul would read as 0, is refused so that it does not name root.
      if (c.empty() || *end != '\0' || errno != 0 ||
          ::getpwuid_r(static_cast<uid_t>(number), &entry, buffer, sizeof buffer, &found) != 0 ||
          found == nullptr) {
        return Result(ENOENT);
      }
    }
    user->id = static_cast<uint32_t>(found->pw_uid);
    user->group = static_cast<uint32_t>(found->pw_gid);
    user->name = found->pw_name;
    return SysResult::Ok();
  }
  SysResult BecomeUser(const NightlyUser& user) override {
    // The groups are set before the user, since after setuid the process no longer has the right
    // to change them. Steps already made are not undone when a later one fails, so after an error
    // the process may be partly changed.
    if (::initgroups(user.name.c_str(), static_cast<gid_t>(user.group)) != 0) return LastError();
    if (::setgid(static_cast<gid_t>(user.group)) != 0) return LastError();
    if (::setuid(static_cast<uid_t>(user.id)) != 0) return LastError();
    // No way back: a user that could become root again did not change.
    if (::getuid() != static_cast<uid_t>(user.id) || ::geteuid() != static_cast<uid_t>(user.id) ||
        ::getegid() != static_cast<gid_t>(user.group) || (user.id != 0 && ::setuid(0) == 0)) {
      return Result(EPERM);
    }
    return SysResult::Ok();
  }
  SysResult ReadConfig(std::string_view path, std::size_t limit, std::string* text, bool* regular,
                       bool* too_long) override {
    *regular = true;
    *too_long = false;
    std::string c;
    if (!CName(path, &c)) return Result(ENOENT);
    // Links are followed here, unlike in the folder's methods. O_NONBLOCK keeps a FIFO given as
    // the path from blocking the open before its type is checked.
    const int fd = posix::OpenAt(AT_FDCWD, c.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      const int error = errno;
      struct stat st;
      // A folder cannot be opened so everywhere: it is no regular file.
      if (::stat(c.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) *regular = false;
      return Result(error);
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      const int error = errno;
      ::close(fd);
      *regular = false;
      return {SysResult::Kind::kOther, error};
    }
    // Cleared only once a regular file is open; the failures above leave *text as it was.
    text->clear();
    char buffer[8192];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      // With a stop pending the interrupted read is not repeated, and EINTR is returned as an
      // error.
      if (n < 0 && errno == EINTR && posix::g_break_pending == 0) continue;
      if (n < 0) {
        const int error = errno;
        ::close(fd);
        return Result(error);
      }
      if (n == 0) break;
      // Checked before the append, so *text never exceeds `limit`; a file of exactly `limit` bytes
      // is accepted. When it is too long, *text holds the blocks read before.
      if (text->size() + static_cast<std::size_t>(n) > limit) {
        ::close(fd);
        *too_long = true;
        return {SysResult::Kind::kOther, 0};
      }
      text->append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return SysResult::Ok();
  }
  uint32_t NewFileMode() override {
    // The mask can only be read by setting it, so it is 0 for a moment and then put back; no other
    // thread should create files meanwhile. A mask of 022 gives 0666 & ~022 = 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666u & ~static_cast<uint32_t>(mask);
  }
  std::string RandomName() override {
    constexpr std::string_view kCharacters =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6] = {};
    bool got = false;
#ifdef __linux__
    // With GRND_NONBLOCK the call fails instead of waiting when the system's random source is not
    // ready yet, as early in the boot, and the clock and process number are used below.
    got = ::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bytes);
#endif
    if (!got) {
      struct timespec now;
      ::clock_gettime(CLOCK_REALTIME, &now);
      uint64_t mix = static_cast<uint64_t>(now.tv_nsec) ^
                     (static_cast<uint64_t>(::getpid()) << 32) ^ static_cast<uint64_t>(now.tv_sec);
      for (unsigned char& byte : bytes) {
        // The multiplication wraps at 64 bits by design. The top byte is taken since the low bits
        // of such a sequence repeat after few steps.
        mix = mix * 6364136223846793005u + 1442695040888963407u;
        byte = static_cast<unsigned char>(mix >> 56);
      }
    }
    std::string name;
    // Each byte gives one of 62 characters, six in all: 0 gives A, 61 gives 9, and 255 gives H, as
    // 255 % 62 is 7. A name can come up twice; CreateFile reports a taken one as kExists.
    for (const unsigned char byte : bytes) name += kCharacters[byte % kCharacters.size()];
    return name;
  }
  std::string ErrorText(int code) override { return std::strerror(code); }
  int StopSignal() override { return g_stop_signal.load(std::memory_order_relaxed); }
  SysResult MakeFolders(std::string_view path) override {
    std::string c;
    if (!CName(path, &c)) return Result(ENOENT);
    // Makes each leading part in turn: "a/b" makes "a" at the slash and "a/b" at the end. Starting
    // at 1 skips the slash of an absolute path, and an empty path makes nothing.
    for (std::size_t at = 1; at <= c.size(); ++at) {
      if (at != c.size() && c[at] != '/') continue;
      const std::string part = c.substr(0, at);
      if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return LastError();
    }
    return SysResult::Ok();
  }
  SysResult OpenKernelLog(std::unique_ptr<NightlyFile>* out) override {
    // There is no O_CREAT, so a system without this device gives kMissing and no ordinary file is
    // left in its place.
    return FileOf(posix::OpenAt(AT_FDCWD, "/dev/kmsg", O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY),
                  out);
  }
  void SetUmask(uint32_t mask) override { ::umask(static_cast<mode_t>(mask)); }
  std::string_view SignalName(int number) override {
    switch (number) {
      case SIGHUP:
        return "HUP";
      case SIGINT:
        return "INT";
      case SIGTERM:
        return "TERM";
      case SIGQUIT:
        return "QUIT";
      case SIGUSR1:
        return "USR1";
      case SIGUSR2:
        return "USR2";
      case SIGALRM:
        return "ALRM";
      case SIGPIPE:
        return "PIPE";
      default:
        // Also the answer for 0, which StopSignal returns when no signal has come.
        return "?";
    }
  }
};

}  // namespace

NightlySystem& DefaultNightlySystem() {
  static PosixNightlySystem system;
  return system;
}

Status StartNightly() {
  // Comes first, so that for the signals in kStopSignals the handlers set below are the ones that
  // stay.
  VX_RETURN_IF_ERROR(StartPlatform());
  // Each stop signal ends the run as Ctrl-Break does, and is named at its
  // end; the handlers have no SA_RESTART, so that a wait (for the lock,
  // for a FIFO's reader) ends too.
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  for (const int number : kStopSignals) ::sigaction(number, &action, nullptr);
  return Status::Ok();
}

}  // namespace veldrix
