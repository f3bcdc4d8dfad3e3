// What the tests of the real POSIX platform share: files written and read
// back, the real Env, listings that must succeed, a check run as a user
// without root's rights, and the one way a table of cases is run.
#pragma once

#ifndef _WIN32

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/driver.h"
#include "base/memory.h"
#include "base/write_buffer.h"
#include "dates/day_number.h"
#include "platform/env.h"
#include "support/create_file.h"
#include "support/emulator.h"
#include "support/posix_open.h"
#include "support/scratch_dir.h"
#include "support/status_equal.h"

// AddressSanitizer keeps its own reserve of address space for the heap, so
// that a limit of the address space does not make its allocations fail.
#if defined(__SANITIZE_ADDRESS__)
#define VELDRIX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELDRIX_ADDRESS_SANITIZER 1
#endif
#endif

namespace veldrix {

using testing::Emulator;
using testing::ScratchDir;
using testing::UseCleanDeathTests;

/// Runs `check` on each row of a table of cases, each under a trace of
/// `label(row)`, so that a failure says which row failed.
template <typename Cases, typename Label, typename Check>
void ForEachCase(const Cases& cases, Label&& label, Check&& check) {
  for (const auto& row : cases) {
    SCOPED_TRACE(label(row));
    check(row);
  }
}

/// ForEachCase, each row named by its `what`.
template <typename Cases, typename Check>
void ForEachCase(const Cases& cases, Check&& check) {
  ForEachCase(
      cases, [](const auto& row) { return row.what; }, check);
}

inline void WriteFile(const std::string& path, std::string_view contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline Env& Real() {
  static Env& env = [] {
    EXPECT_TRUE(StartPlatform().ok());
    return std::ref(Env::Default());
  }();
  return env;
}

// The next entry, or false at the end; a failed listing fails the test.
inline bool NextEntry(Directory& directory, DirEntry* entry) {
  bool found = false;
  const Status status = directory.Next(entry, &found);
  EXPECT_TRUE(status.ok());
  // A failed call ends the listing, so that a loop over it ends too.
  return status.ok() && found;
}

// Opens a directory that must exist.
inline std::unique_ptr<Directory> OpenExisting(const std::string& path) {
  std::unique_ptr<Directory> directory;
  EXPECT_TRUE(Real().OpenDirectory(path, &directory).ok());
  EXPECT_NE(directory, nullptr) << path;
  return directory;
}

// Every entry of `dir` as the C library lists it, without "." and "..".
inline std::vector<std::string> ReaddirOrder(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  while (const struct dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  return names;
}

// The identity of what `path` names, links followed.
inline FileId IdOfPath(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return FileId{};
  return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), true};
}

// Runs `check` as a user without root's rights to read and write every
// file: in this process for any other user; as root in a forked child that
// first becomes the user nobody (65534). The child hands back the status
// through a pipe; a child that cannot drop its rights hands back none.
inline std::optional<Status> AsUnprivilegedUser(const std::function<Status()>& check) {
  if (::geteuid() != 0) return check();
  int ends[2];
  if (::pipe(ends) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    int result[2] = {-1, 0};
    constexpr uid_t kNobody = 65534;
    if (::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0) {
      const Status status = check();
      result[0] = status.number();
      result[1] = static_cast<int>(status.op());
    }
    const ssize_t written = ::write(ends[1], result, sizeof result);
    ::_exit(written == static_cast<ssize_t>(sizeof result) ? 0 : 1);
  }
  ::close(ends[1]);
  int result[2] = {-1, 0};
  const ssize_t got = child > 0 ? ::read(ends[0], result, sizeof result) : -1;
  ::close(ends[0]);
  int wait_status = 0;
  if (child > 0) ::waitpid(child, &wait_status, 0);
  if (got != static_cast<ssize_t>(sizeof result) || result[0] < 0) return std::nullopt;
  if (result[0] == 0) return Status::Ok();
  return Status::Error(result[0], static_cast<Op>(result[1]));
}

// 2040-01-01 00:00:00 UTC, past 2038-01-19 03:14:07, the last second of a
// 32-bit time_t.
inline constexpr time_t kJanuary2040 = 2208988800;

}  // namespace veldrix

#endif  // _WIN32
