// The floor of a list run: only the work no list run can do without.
//
// veldrix_floor [--once] TREE NAME TRACE_BYTES LIST_BYTES LIST
//
// Walks TREE through directory descriptors (openat, fdopendir, readdir)
// the way a list run must, following no links: each directory is listed
// twice, once for its subdirectories, each walked as it is met, and, after
// a rewind, once more for its regular files called NAME, each read through
// one 64 KiB buffer. Then it writes TRACE_BYTES bytes to standard output
// and LIST_BYTES bytes to the file LIST, both in writes of 64 KiB. Given
// the sizes of a run's trace and list, it costs what that run's walking,
// reading and writing cost, and nothing for looking at the bytes. --once
// lists each directory a single time, subdirectories and files together.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kBufferSize = 1 << 16;
char buffer[kBufferSize];

[[noreturn]] void Fail(const char* what) {
  std::perror(what);
  std::exit(1);
}

void ReadAll(int fd) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, kBufferSize);
    if (n == 0) return;
    if (n < 0 && errno != EINTR) Fail("read");
  }
}

// The type of the entry `d` of the directory open on `fd`; a file system
// that does not tell is asked.
unsigned char TypeOf(int fd, const struct dirent* d) {
  if (d->d_type != DT_UNKNOWN) return d->d_type;
  struct stat st;
  if (::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return DT_UNKNOWN;
  return S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
}

bool IsSelfOrParent(const char* name) {
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

void Walk(int fd, const char* name, bool once);

void EnterDirectory(int fd, const char* entry, const char* name, bool once) {
  const int sub = ::openat(fd, entry, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (sub < 0) Fail(entry);
  Walk(sub, name, once);
}

void ReadFile(int fd, const char* entry) {
  const int file = ::openat(fd, entry, O_RDONLY | O_CLOEXEC);
  if (file < 0) Fail(entry);
  ReadAll(file);
  ::close(file);
}

// One pass over the listing of `dir`: the subdirectories it enters, the
// files called `name` it reads.
void Pass(DIR* dir, const char* name, bool subdirectories, bool files, bool once) {
  const int fd = ::dirfd(dir);
  while (const struct dirent* d = ::readdir(dir)) {
    const unsigned char type = TypeOf(fd, d);
    if (type == DT_DIR && subdirectories && !IsSelfOrParent(d->d_name)) {
      EnterDirectory(fd, d->d_name, name, once);
    } else if (type == DT_REG && files && std::strcmp(d->d_name, name) == 0) {
      ReadFile(fd, d->d_name);
    }
  }
}

// Walks the directory open on `fd` (and closes it): the subdirectory pass,
// then the rewind and the file pass; or, `once`, both in one pass.
void Walk(int fd, const char* name, bool once) {
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) Fail("fdopendir");
  if (once) {
    Pass(dir, name, true, true, once);
  } else {
    Pass(dir, name, true, false, once);
    ::rewinddir(dir);
    Pass(dir, name, false, true, once);
  }
  ::closedir(dir);
}

void WriteBytes(int fd, unsigned long long count) {
  std::memset(buffer, ' ', kBufferSize);
  while (count > 0) {
    const std::size_t chunk = count < kBufferSize ? static_cast<std::size_t>(count) : kBufferSize;
    const ssize_t n = ::write(fd, buffer, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail("write");
    count -= static_cast<unsigned long long>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool once = argc > 1 && std::strcmp(argv[1], "--once") == 0;
  if (once) {
    --argc;
    ++argv;
  }
  if (argc != 6) {
    std::fputs("usage: veldrix_floor [--once] TREE NAME TRACE_BYTES LIST_BYTES LIST\n", stderr);
    return 2;
  }
  const int root = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) Fail(argv[1]);
  Walk(root, argv[2], once);
  const int list = ::open(argv[5], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (list < 0) Fail(argv[5]);
  WriteBytes(STDOUT_FILENO, std::strtoull(argv[3], nullptr, 10));
  WriteBytes(list, std::strtoull(argv[4], nullptr, 10));
  if (::close(list) != 0) Fail("close");
  return 0;
}
