// The floor of a list run: only the work no list run can do without.
//
// veldrix_floor TREE NAME TRACE_BYTES LIST_BYTES LIST
//
// Walks TREE through directory descriptors (openat, fdopendir, readdir),
// listing each directory once and following no links, reads every regular
// file called NAME through one 64 KiB buffer, then writes TRACE_BYTES
// bytes to standard output and LIST_BYTES bytes to the file LIST, both in
// writes of 64 KiB. Given the sizes of a run's trace and list, it costs
// what that run's reading and writing cost, and nothing for looking at the
// bytes.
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

// Walks the directory open on `fd` (and closes it): every subdirectory in
// turn, and every regular file called `name`, in the order of the listing.
void Walk(int fd, const char* name) {
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) Fail("fdopendir");
  while (const struct dirent* d = ::readdir(dir)) {
    unsigned char type = d->d_type;
    if (type == DT_UNKNOWN) {  // a file system that does not tell: asked once
      struct stat st;
      if (::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
      }
    }
    if (type == DT_DIR) {
      if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
      const int sub = ::openat(fd, d->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (sub < 0) Fail(d->d_name);
      Walk(sub, name);
    } else if (type == DT_REG && std::strcmp(d->d_name, name) == 0) {
      const int file = ::openat(fd, d->d_name, O_RDONLY | O_CLOEXEC);
      if (file < 0) Fail(d->d_name);
      ReadAll(file);
      ::close(file);
    }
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
  if (argc != 6) {
    std::fputs("usage: veldrix_floor TREE NAME TRACE_BYTES LIST_BYTES LIST\n", stderr);
    return 2;
  }
  const int root = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) Fail(argv[1]);
  Walk(root, argv[2]);
  const int list = ::open(argv[5], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (list < 0) Fail(argv[5]);
  WriteBytes(STDOUT_FILENO, std::strtoull(argv[3], nullptr, 10));
  WriteBytes(list, std::strtoull(argv[4], nullptr, 10));
  if (::close(list) != 0) Fail("close");
  return 0;
}
