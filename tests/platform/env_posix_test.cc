// The real platform on POSIX systems, against a scratch directory.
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
namespace {

using testing::Emulator;
using testing::ScratchDir;
using testing::UseCleanDeathTests;

void WriteFile(const std::string& path, std::string_view contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Env& Real() {
  static Env& env = [] {
    EXPECT_TRUE(StartPlatform().ok());
    return std::ref(Env::Default());
  }();
  return env;
}

// The next entry, or false at the end; a failed listing fails the test.
bool NextEntry(Directory& directory, DirEntry* entry) {
  bool found = false;
  const Status status = directory.Next(entry, &found);
  EXPECT_TRUE(status.ok());
  // A failed call ends the listing, so that a loop over it ends too.
  return status.ok() && found;
}

// Opens a directory that must exist.
std::unique_ptr<Directory> OpenExisting(const std::string& path) {
  std::unique_ptr<Directory> directory;
  EXPECT_TRUE(Real().OpenDirectory(path, &directory).ok());
  EXPECT_NE(directory, nullptr) << path;
  return directory;
}

// Every entry of `dir` as the C library lists it, without "." and "..".
std::vector<std::string> ReaddirOrder(const std::string& dir) {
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
FileId IdOfPath(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return FileId{};
  return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), true};
}

TEST(EnvPosixTest, UsesTheSlashAsSeparator) { EXPECT_EQ(Real().PathSeparator(), '/'); }

TEST(EnvPosixTest, CreateReportsTheErrorNumber) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0777), 0);
  WriteFile(dir / "plain", "x");
  struct Case {
    const char* what;
    std::string path;
    int number;
  };
  const std::vector<Case> cases = {
      {"directory does not exist", dir / "missing/NEWFILES.BBS", err::kPathNotFound},
      {"nested directories do not exist", dir / "a/b/c/NEWFILES.BBS", err::kPathNotFound},
      {"name is an existing directory", dir / "sub", err::kAccessDenied},
      {"a file used as a directory", dir / "plain/NEWFILES.BBS", err::kPathNotFound},
      {"a name longer than the file system takes", dir / std::string(2000, 'n'),
       err::kPathNotFound},
      {"empty name", "", err::kFileNotFound},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    std::unique_ptr<WritableFile> file;
    EXPECT_EQ(testing::CreateAnyFile(Real(), test.path, &file),
              Status::Error(test.number, Op::kCreate));
    EXPECT_EQ(file, nullptr);
  }
}

// Runs `check` as a user without root's rights to read and write every
// file: in this process for any other user; as root in a forked child that
// first becomes the user nobody (65534). The child hands back the status
// through a pipe; a child that cannot drop its rights hands back none.
std::optional<Status> AsUnprivilegedUser(const std::function<Status()>& check) {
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

TEST(EnvPosixTest, CreateInAReadOnlyDirectoryIsAccessDenied) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir / "ro").c_str(), 0555), 0);
  ASSERT_EQ(::chmod((dir / "ro").c_str(), 0555), 0);
  EXPECT_EQ(AsUnprivilegedUser([&dir] {
              std::unique_ptr<WritableFile> file;
              return testing::CreateAnyFile(Real(), dir / "ro/NEWFILES.BBS", &file);
            }),
            Status::Error(err::kAccessDenied, Op::kCreate));
}

TEST(EnvPosixTest, OpenReportsTheErrorNumber) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0777), 0);
  WriteFile(dir / "plain", "x");
  ASSERT_EQ(::symlink("nowhere", (dir / "dangling").c_str()), 0);
  ASSERT_EQ(::symlink("loop", (dir / "loop").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0666), 0);
  struct Case {
    const char* what;
    std::string path;
    int number;
  };
  const std::vector<Case> cases = {
      {"file missing in an existing directory", dir / "FILES.BBS", err::kFileNotFound},
      {"directory missing", dir / "missing/FILES.BBS", err::kPathNotFound},
      {"a file used as a directory", dir / "plain/FILES.BBS", err::kPathNotFound},
      {"a directory", dir / "sub", err::kAccessDenied},
      {"a dangling link", dir / "dangling", err::kFileNotFound},
      {"a link to itself", dir / "loop", err::kPathNotFound},
      // Opened without a writer on the other end: must not wait for one.
      {"a FIFO", dir / "fifo", err::kAccessDenied},
      {"a name longer than the file system takes", dir / std::string(2000, 'n'),
       err::kPathNotFound},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    std::unique_ptr<SequentialFile> file;
    EXPECT_EQ(testing::OpenByPath(test.path, &file), Status::Error(test.number, Op::kOpen));
    EXPECT_EQ(file, nullptr);
  }
}

TEST(EnvPosixTest, OpenWithoutReadPermissionIsAccessDenied) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  WriteFile(dir / "secret", "x");
  ASSERT_EQ(::chmod((dir / "secret").c_str(), 0200), 0);
  EXPECT_EQ(AsUnprivilegedUser([&dir] {
              std::unique_ptr<SequentialFile> file;
              return testing::OpenByPath(dir / "secret", &file);
            }),
            Status::Error(err::kAccessDenied, Op::kOpen));
}

TEST(EnvPosixTest, FullDiskIsADiskWriteError) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  struct Case {
    const char* what;
    bool past_the_buffer;
    Op op;
  };
  const std::vector<Case> cases = {
      {"an append past the buffer", true, Op::kWrite},
      {"close", false, Op::kWrite},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    std::unique_ptr<WritableFile> file;
    ASSERT_TRUE(testing::CreateAnyFile(Real(), "/dev/full", &file).ok());
    // Held in the buffer: the disk is not asked yet.
    ASSERT_TRUE(file->Append("header\r\n").ok());
    const Status expected = Status::Error(err::kDiskWrite, test.op);
    if (test.past_the_buffer) {
      EXPECT_EQ(file->Append(std::string(WriteBuffer::kSize, 'x')), expected);
    } else {
      EXPECT_EQ(file->Close(), expected);
    }
  }
}

TEST(EnvPosixTest, WrittenBytesArriveUnchangedAndInOrder) {
  std::string large;
  for (std::size_t i = 0; i < 200000; ++i) large.push_back(static_cast<char>('a' + i % 23));
  std::vector<std::string> many;
  for (int i = 0; i < 9000; ++i) many.push_back("entry " + std::to_string(i) + "\r\n");
  struct Case {
    const char* what;
    std::vector<std::string> pieces;
  };
  const std::vector<Case> cases = {
      {"CR LF and control bytes", {"line one\r\n", std::string("\x1a\0\xff\n\r", 5), "@X0B\r\n"}},
      {"a piece larger than the buffer", {"head\r\n", large, "tail\r\n"}},
      {"a piece larger than the buffer first", {large, "tail"}},
      {"many pieces across the buffer's end", many},
      {"nothing", {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    std::unique_ptr<WritableFile> file;
    ASSERT_TRUE(testing::CreateAnyFile(Real(), dir / "NEWFILES.BBS", &file).ok());
    std::string expected;
    for (const std::string& piece : test.pieces) {
      ASSERT_TRUE(file->Append(piece).ok());
      expected += piece;
    }
    ASSERT_TRUE(file->Close().ok());
    EXPECT_EQ(ReadFile(dir / "NEWFILES.BBS"), expected);
    // A second close does nothing.
    EXPECT_TRUE(file->Close().ok());
  }
}

TEST(EnvPosixTest, CreateReplacesAnExistingFile) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  WriteFile(dir / "NEWFILES.BBS", std::string(100000, 'o'));
  std::unique_ptr<WritableFile> file;
  ASSERT_TRUE(testing::CreateAnyFile(Real(), dir / "NEWFILES.BBS", &file).ok());
  ASSERT_TRUE(file->Append("new\r\n").ok());
  ASSERT_TRUE(file->Close().ok());
  EXPECT_EQ(ReadFile(dir / "NEWFILES.BBS"), "new\r\n");
}

TEST(EnvPosixTest, DestroyingAnOpenFileKeepsWhatWasWritten) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  {
    std::unique_ptr<WritableFile> file;
    ASSERT_TRUE(testing::CreateAnyFile(Real(), dir / "NEWFILES.BBS", &file).ok());
    ASSERT_TRUE(file->Append("partial\r\n").ok());
  }
  EXPECT_EQ(ReadFile(dir / "NEWFILES.BBS"), "partial\r\n");
}

TEST(EnvPosixTest, ReadsARegularFileInChunks) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  std::string contents;
  for (std::size_t i = 0; i < 100000; ++i) contents.push_back(static_cast<char>(i * 7 % 256));
  WriteFile(dir / "FILES.BBS", contents);
  for (const std::size_t chunk : {std::size_t{1} << 16, std::size_t{4096}, std::size_t{7}}) {
    SCOPED_TRACE(chunk);
    std::unique_ptr<SequentialFile> file;
    ASSERT_TRUE(testing::OpenByPath(dir / "FILES.BBS", &file).ok());
    std::string read;
    std::vector<char> buffer(chunk);
    for (;;) {
      std::size_t got = 99;
      ASSERT_TRUE(file->Read(buffer.data(), buffer.size(), &got).ok());
      ASSERT_LE(got, chunk);
      if (got == 0) break;
      read.append(buffer.data(), got);
      ASSERT_LE(read.size(), contents.size()) << "more read than the file holds";
    }
    EXPECT_EQ(read, contents);
    EXPECT_TRUE(file->Close().ok());
  }
}

TEST(EnvPosixTest, ReadsAFileThroughALink) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  WriteFile(dir / "FILES.BBS", "a\r\nb");
  ASSERT_EQ(::symlink("FILES.BBS", (dir / "link").c_str()), 0);
  std::unique_ptr<SequentialFile> file;
  ASSERT_TRUE(testing::OpenByPath(dir / "link", &file).ok());
  char buffer[16];
  std::size_t got = 0;
  ASSERT_TRUE(file->Read(buffer, sizeof buffer, &got).ok());
  EXPECT_EQ(std::string_view(buffer, got), "a\r\nb");
}

TEST(EnvPosixTest, ListsEntriesWithTheirKind) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  WriteFile(dir / "FILES.BBS", "x");
  WriteFile(dir / ".hidden", "x");
  ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0777), 0);
  ASSERT_EQ(::mkdir((dir / ".git").c_str(), 0777), 0);
  ASSERT_EQ(::symlink("sub", (dir / "dirlink").c_str()), 0);
  ASSERT_EQ(::symlink("FILES.BBS", (dir / "filelink").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (dir / "dangling").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0666), 0);

  struct Expected {
    uint8_t attributes;
    bool regular_file;
  };
  const std::vector<std::pair<std::string, Expected>> table = {
      {"FILES.BBS", {0, true}},
      {".hidden", {attr::kHidden, true}},
      {"sub", {attr::kDirectory, false}},
      {".git", {attr::kHidden | attr::kDirectory, false}},
      {"dirlink", {attr::kDirectory, false}},
      {"filelink", {0, true}},
      {"dangling", {0, false}},
      {"fifo", {0, false}},
  };

  std::unique_ptr<Directory> directory = OpenExisting(dir.path());
  ASSERT_NE(directory, nullptr);
  std::vector<std::string> names;
  DirEntry entry;
  while (NextEntry(*directory, &entry)) {
    const std::string name(entry.name);
    names.push_back(name);
    SCOPED_TRACE(name);
    bool found = false;
    for (const auto& [expected_name, expected] : table) {
      if (expected_name != name) continue;
      found = true;
      EXPECT_EQ(entry.attributes, expected.attributes);
      EXPECT_EQ(entry.regular_file, expected.regular_file);
    }
    EXPECT_TRUE(found) << "unexpected entry";
  }
  EXPECT_FALSE(NextEntry(*directory, &entry));
  // The operating system's order, not sorted, without "." and "..".
  EXPECT_EQ(names, ReaddirOrder(dir.path()));
  EXPECT_EQ(names.size(), table.size());
}

TEST(EnvPosixTest, EntryIdMatchesTheOpenListFile) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  WriteFile(dir / "OTHER.BBS", "x");
  std::unique_ptr<WritableFile> list;
  ASSERT_TRUE(testing::CreateAnyFile(Real(), dir / "NEWFILES.BBS", &list).ok());
  ASSERT_TRUE(list->Id().valid);
  ASSERT_EQ(::symlink("NEWFILES.BBS", (dir / "alias").c_str()), 0);

  std::unique_ptr<Directory> directory = OpenExisting(dir.path());
  ASSERT_NE(directory, nullptr);
  DirEntry entry;
  int seen = 0;
  while (NextEntry(*directory, &entry)) {
    const std::string name(entry.name);
    SCOPED_TRACE(name);
    // The cheap test never rules out the list where it is the list; asked
    // before and after EntryId, it answers the same.
    const bool could_be = directory->EntryCouldBe(list->Id());
    const FileId id = directory->EntryId();
    EXPECT_TRUE(id.valid);
    EXPECT_EQ(directory->EntryCouldBe(list->Id()), could_be);
    if (name == "OTHER.BBS") {
      EXPECT_NE(id, list->Id());
      EXPECT_FALSE(could_be);  // another inode
    } else {
      EXPECT_EQ(id, list->Id());  // the list file itself, directly or through a link
      EXPECT_TRUE(could_be);
    }
    ++seen;
  }
  EXPECT_EQ(seen, 3);
  EXPECT_TRUE(list->Close().ok());
}

TEST(EnvPosixTest, DirectoryIdFollowsLinks) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0777), 0);
  ASSERT_EQ(::mkdir((dir / "other").c_str(), 0777), 0);
  ASSERT_EQ(::symlink("sub", (dir / "link").c_str()), 0);
  const std::unique_ptr<Directory> sub = OpenExisting(dir / "sub");
  const std::unique_ptr<Directory> link = OpenExisting(dir / "link");
  const std::unique_ptr<Directory> other = OpenExisting(dir / "other");
  ASSERT_TRUE(sub && link && other);
  EXPECT_TRUE(sub->Id().valid);
  EXPECT_EQ(sub->Id(), link->Id());
  EXPECT_NE(sub->Id(), other->Id());

  // The entry "link" seen from the parent is the same directory.
  const std::unique_ptr<Directory> parent = OpenExisting(dir.path());
  ASSERT_NE(parent, nullptr);
  DirEntry entry;
  while (NextEntry(*parent, &entry)) {
    if (entry.name == "link" || entry.name == "sub") {
      EXPECT_EQ(parent->EntryId(), sub->Id());
    }
  }
}

// Description files of 2 GiB and more, sparse (text at the start and at
// the end, a hole between), beyond 32-bit file sizes: listed as files,
// directly and through a link, opened both ways and read from the start.
// (The one over 4 GiB is read to its end by e2e/past_32_bits_test.sh:
// filling the page cache with a hole takes seconds a GiB.)
TEST(EnvPosixTest, FilesOf2GiBAndMoreAreListedAndOpened) {
  const std::string head = "A.ZIP before the hole\r\n";
  const std::string tail = "B.ZIP after the hole\r\n";
  for (const uint64_t size : {uint64_t{1} << 31, (uint64_t{1} << 32) + 5000}) {
    SCOPED_TRACE(size);
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir / "FILES.BBS";
    WriteFile(path, head);
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size - tail.size())), 0);
    {
      std::ofstream out(path, std::ios::binary | std::ios::app);
      out << tail;
    }
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    ASSERT_EQ(static_cast<uint64_t>(st.st_size), size);
    ASSERT_EQ(::symlink("FILES.BBS", (dir / "LINK.BBS").c_str()), 0);

    std::unique_ptr<Directory> directory = OpenExisting(dir.path());
    ASSERT_NE(directory, nullptr);
    DirEntry entry;
    int files = 0;
    while (NextEntry(*directory, &entry)) {
      EXPECT_TRUE(entry.regular_file) << entry.name;
      EXPECT_EQ(directory->EntryId(), IdOfPath(path)) << entry.name;
      ++files;
    }
    EXPECT_EQ(files, 2);
    for (const char* name : {"FILES.BBS", "LINK.BBS"}) {
      SCOPED_TRACE(name);
      std::unique_ptr<SequentialFile> file;
      ASSERT_TRUE(testing::OpenByPath(dir / name, &file).ok());
      EXPECT_EQ(file->Id(), IdOfPath(path));
      char buffer[64];
      std::size_t got = 0;
      ASSERT_TRUE(file->Read(buffer, head.size(), &got).ok());
      EXPECT_EQ(std::string(buffer, got), head);
    }
  }
}

// 2040-01-01 00:00:00 UTC, past 2038-01-19 03:14:07, the last second of a
// 32-bit time_t.
constexpr time_t kJanuary2040 = 2208988800;

// A folder and a description file modified in 2040 are listed, opened and
// read as any other, each known by its identity.
TEST(EnvPosixTest, FilesAndFoldersDated2040AreListedAndRead) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string area = dir / "AREA";
  const std::string path = area + "/FILES.BBS";
  ASSERT_EQ(::mkdir(area.c_str(), 0777), 0);
  WriteFile(path, "x\r\n");
  const struct timespec times[2] = {{kJanuary2040, 0}, {kJanuary2040, 0}};
  for (const std::string& dated : {path, area}) {
    ASSERT_EQ(::utimensat(AT_FDCWD, dated.c_str(), times, 0), 0) << dated;
    struct stat st;
    ASSERT_EQ(::stat(dated.c_str(), &st), 0) << dated;
    ASSERT_EQ(st.st_mtime, kJanuary2040) << dated;
  }

  const std::unique_ptr<Directory> top = OpenExisting(dir.path());
  ASSERT_NE(top, nullptr);
  DirEntry entry;
  ASSERT_TRUE(NextEntry(*top, &entry));
  EXPECT_EQ(entry.name, "AREA");
  EXPECT_EQ(entry.attributes, attr::kDirectory);
  EXPECT_EQ(top->EntryId(), IdOfPath(area));
  EXPECT_TRUE(IdOfPath(area).valid);

  const std::unique_ptr<Directory> listed = OpenExisting(area);
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ(listed->Id(), IdOfPath(area));
  ASSERT_TRUE(NextEntry(*listed, &entry));
  EXPECT_EQ(entry.name, "FILES.BBS");
  EXPECT_TRUE(entry.regular_file);
  EXPECT_EQ(listed->EntryId(), IdOfPath(path));

  std::unique_ptr<SequentialFile> file;
  ASSERT_TRUE(testing::OpenByPath(path, &file).ok());
  EXPECT_EQ(file->Id(), IdOfPath(path));
  char buffer[16];
  std::size_t got = 0;
  ASSERT_TRUE(file->Read(buffer, sizeof buffer, &got).ok());
  EXPECT_EQ(std::string(buffer, got), "x\r\n");
}

// What is no directory, or none to be read, fails with the number that
// makes its search one that finds nothing; nothing is left open.
TEST(EnvPosixTest, OpenDirectoryFailsForWhatIsNoReadableDirectory) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  WriteFile(dir / "plain", "x");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0666), 0);
  ASSERT_EQ(::symlink("loop", (dir / "loop").c_str()), 0);
  struct Case {
    std::string path;
    int number;
  };
  const Case cases[] = {
      {dir / "missing", err::kFileNotFound},
      {dir / "missing/below", err::kPathNotFound},
      {dir / "plain", err::kPathNotFound},
      {dir / "fifo", err::kPathNotFound},
      {dir / "loop", err::kPathNotFound},
      {dir / "plain/below", err::kPathNotFound},
      {dir / std::string(2000, 'd'), err::kPathNotFound},
      {dir / (std::string(5000, 'd') + "/"), err::kPathNotFound},
      {std::string("with a zero\0byte", 16), err::kPathNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.substr(0, 80));
    std::unique_ptr<Directory> directory;
    const Status status = Real().OpenDirectory(c.path, &directory);
    EXPECT_EQ(status, Status::Error(c.number, Op::kOpen));
    EXPECT_TRUE(FindsNothing(status));
    EXPECT_EQ(directory, nullptr);
  }
}

// Names a directory of `depth` levels below `top`, each level's name
// `width` characters long, made with mkdirat relative to the level above
// (its path is longer than the system takes whole).
std::string MakeDeepTree(const std::string& top, int depth, std::size_t width) {
  int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  std::string path = top;
  for (int level = 0; level < depth && fd >= 0; ++level) {
    std::string name = std::to_string(level);
    name.resize(width, 'x');
    EXPECT_EQ(::mkdirat(fd, name.c_str(), 0777), 0);
    const int below = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = below;
    path += "/" + name;
  }
  if (fd >= 0) {
    const int file = ::openat(fd, "FILES.BBS", O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    EXPECT_EQ(::write(file, "deep", 4), 4);
    ::close(file);
    ::close(fd);
  }
  return path;
}

// Removes what MakeDeepTree made, from the bottom up, relative to each
// level (remove_all would need the whole path).
void RemoveDeepTree(int fd) {
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) return;
  std::vector<std::string> names;
  while (const struct dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  for (const std::string& name : names) {
    if (::unlinkat(::dirfd(d), name.c_str(), 0) == 0) continue;
    const int below = ::openat(::dirfd(d), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (below >= 0) RemoveDeepTree(below);
    ::unlinkat(::dirfd(d), name.c_str(), AT_REMOVEDIR);
  }
  ::closedir(d);
}

// Paths longer than PATH_MAX are opened a piece at a time: a directory
// searched, a file read, a list created, and what is missing told apart.
TEST(EnvPosixTest, PathsLongerThanThePathLimitAreOpened) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string deep = MakeDeepTree(dir.path(), 40, 200);
  ASSERT_GT(deep.size(), static_cast<std::size_t>(PATH_MAX) + 1000);
  Env& env = Real();

  std::unique_ptr<Directory> directory;
  ASSERT_TRUE(env.OpenDirectory(deep + "/", &directory).ok());
  ASSERT_NE(directory, nullptr);
  DirEntry entry;
  ASSERT_TRUE(NextEntry(*directory, &entry));
  EXPECT_EQ(entry.name, "FILES.BBS");

  std::unique_ptr<SequentialFile> file;
  ASSERT_TRUE(testing::OpenByPath(deep + "/FILES.BBS", &file).ok());
  char buffer[8];
  std::size_t got = 0;
  ASSERT_TRUE(file->Read(buffer, sizeof buffer, &got).ok());
  EXPECT_EQ(std::string_view(buffer, got), "deep");

  std::unique_ptr<WritableFile> list;
  ASSERT_TRUE(testing::CreateAnyFile(env, deep + "/NEWFILES.BBS", &list).ok());
  ASSERT_TRUE(list->Append("list").ok());
  ASSERT_TRUE(list->Close().ok());

  struct Case {
    const char* what;
    std::string path;
    int number;
  };
  const Case cases[] = {
      {"a file missing", deep + "/MISSING.BBS", err::kFileNotFound},
      {"a directory missing", deep + "/missing/FILES.BBS", err::kPathNotFound},
      {"a name the file system refuses", deep + "/" + std::string(300, 'n') + "/FILES.BBS",
       err::kPathNotFound},
      {"a directory read as a file", deep, err::kAccessDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<SequentialFile> missing;
    EXPECT_EQ(testing::OpenByPath(c.path, &missing), Status::Error(c.number, Op::kOpen));
    EXPECT_EQ(missing, nullptr);
  }
  std::unique_ptr<WritableFile> nowhere;
  EXPECT_EQ(testing::CreateAnyFile(env, deep + "/missing/NEW.BBS", &nowhere),
            Status::Error(err::kPathNotFound, Op::kCreate));
  directory.reset();
  file.reset();
  RemoveDeepTree(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// A folder whose path, with its final separator, is one short of the
// system's path limit, exactly at it, and one past it: searched, and its
// file read, all the same.
TEST(EnvPosixTest, PathsAroundThePathLimit) {
  for (const std::size_t length :
       {std::size_t{PATH_MAX} - 1, std::size_t{PATH_MAX}, std::size_t{PATH_MAX} + 1}) {
    SCOPED_TRACE(length);
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    // Names of 200 bytes, the last one sized so that the path and its
    // separator have `length` bytes.
    std::size_t left = length - 1 - dir.path().size();
    int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string path = dir.path();
    while (fd >= 0 && left > 0) {
      const std::size_t width = left > 256 ? 200 : left - 1;
      const std::string name(width, static_cast<char>('a' + path.size() % 26));
      EXPECT_EQ(::mkdirat(fd, name.c_str(), 0777), 0);
      const int below = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(fd);
      fd = below;
      path += "/" + name;
      left -= width + 1;
    }
    ASSERT_GE(fd, 0);
    const int file = ::openat(fd, "FILES.BBS", O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    EXPECT_EQ(::write(file, "edge", 4), 4);
    ::close(file);
    ::close(fd);
    ASSERT_EQ(path.size() + 1, length);

    std::unique_ptr<Directory> directory;
    ASSERT_TRUE(Real().OpenDirectory(path + "/", &directory).ok());
    DirEntry entry;
    ASSERT_TRUE(NextEntry(*directory, &entry));
    EXPECT_EQ(entry.name, "FILES.BBS");
    std::unique_ptr<SequentialFile> read;
    ASSERT_TRUE(directory->OpenFile(entry.name, &read).ok());
    char buffer[8];
    std::size_t got = 0;
    ASSERT_TRUE(read->Read(buffer, sizeof buffer, &got).ok());
    EXPECT_EQ(std::string_view(buffer, got), "edge");
    read.reset();
    directory.reset();
    RemoveDeepTree(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
}

// A directory opens its subdirectories and files relative to itself: they
// are reached after its path has come to name something else, and each
// is checked as the opens by path check it.
TEST(EnvPosixTest, OpensRelativeToTheDirectory) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(::mkdir((dir / "area").c_str(), 0777), 0);
  ASSERT_EQ(::mkdir((dir / "area/sub").c_str(), 0777), 0);
  WriteFile(dir / "area/FILES.BBS", "here");
  ASSERT_EQ(::mkfifo((dir / "area/fifo").c_str(), 0666), 0);
  ASSERT_EQ(::symlink("sub", (dir / "area/link").c_str()), 0);
  std::unique_ptr<Directory> area = OpenExisting(dir / "area");
  ASSERT_NE(area, nullptr);
  ASSERT_EQ(::rename((dir / "area").c_str(), (dir / "moved").c_str()), 0);
  ASSERT_EQ(::mkdir((dir / "area").c_str(), 0777), 0);

  std::unique_ptr<Directory> sub;
  ASSERT_TRUE(area->OpenSubdirectory("sub", &sub).ok());
  ASSERT_NE(sub, nullptr);
  std::unique_ptr<Directory> link;
  ASSERT_TRUE(area->OpenSubdirectory("link", &link).ok());
  EXPECT_EQ(link->Id(), sub->Id());
  std::unique_ptr<SequentialFile> file;
  ASSERT_TRUE(area->OpenFile("FILES.BBS", &file).ok());
  char buffer[8];
  std::size_t got = 0;
  ASSERT_TRUE(file->Read(buffer, sizeof buffer, &got).ok());
  EXPECT_EQ(std::string_view(buffer, got), "here");

  struct Case {
    std::string name;
    int as_directory;
    int as_file;
  };
  const Case cases[] = {
      {"missing", err::kFileNotFound, err::kFileNotFound},
      {"FILES.BBS", err::kPathNotFound, 0},
      {"sub", 0, err::kAccessDenied},
      // Opened without a writer on the other end: must not wait for one.
      {"fifo", err::kPathNotFound, err::kAccessDenied},
      {std::string(300, 'n'), err::kPathNotFound, err::kPathNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 20));
    std::unique_ptr<Directory> d;
    const Status as_directory = area->OpenSubdirectory(c.name, &d);
    EXPECT_EQ(as_directory.number(), c.as_directory);
    EXPECT_EQ(d != nullptr, c.as_directory == 0);
    std::unique_ptr<SequentialFile> f;
    const Status as_file = area->OpenFile(c.name, &f);
    EXPECT_EQ(as_file.number(), c.as_file);
    EXPECT_EQ(f != nullptr, c.as_file == 0);
  }
}

// A second pass lists the directory that is open, even when its path has
// come to name another one, and starts with no entry.
TEST(EnvPosixTest, RewindListsTheOpenDirectoryAgain) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(::mkdir((dir / "area").c_str(), 0777), 0);
  WriteFile(dir / "area/A.BBS", "a");
  WriteFile(dir / "area/B.BBS", "b");
  const std::unique_ptr<Directory> directory = OpenExisting(dir / "area");
  ASSERT_NE(directory, nullptr);
  const auto pass = [&] {
    std::vector<std::string> names;
    DirEntry entry;
    while (NextEntry(*directory, &entry)) names.emplace_back(entry.name);
    return names;
  };
  const std::vector<std::string> first = pass();
  EXPECT_EQ(first, ReaddirOrder(dir / "area"));
  ASSERT_EQ(::rename((dir / "area").c_str(), (dir / "old").c_str()), 0);
  ASSERT_EQ(::mkdir((dir / "area").c_str(), 0777), 0);
  WriteFile(dir / "area/NEW.BBS", "n");
  ASSERT_TRUE(directory->Rewind().ok());
  EXPECT_FALSE(directory->EntryId().valid);
  EXPECT_EQ(pass(), first);
}

TEST(EnvPosixTest, EntryIdBeforeAnyEntryIsInvalid) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  const std::unique_ptr<Directory> directory = OpenExisting(dir.path());
  ASSERT_NE(directory, nullptr);
  EXPECT_FALSE(directory->EntryId().valid);
  DirEntry entry;
  EXPECT_FALSE(NextEntry(*directory, &entry));
  EXPECT_FALSE(directory->EntryId().valid);
}

TEST(EnvPosixTest, OpenedFileIdIsTheFileActuallyOpened) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  WriteFile(dir / "FILES.BBS", "x");
  std::unique_ptr<WritableFile> list;
  ASSERT_TRUE(testing::CreateAnyFile(Real(), dir / "NEWFILES.BBS", &list).ok());
  ASSERT_EQ(::symlink("NEWFILES.BBS", (dir / "LINK.BBS").c_str()), 0);
  std::unique_ptr<SequentialFile> other, link;
  ASSERT_TRUE(testing::OpenByPath(dir / "FILES.BBS", &other).ok());
  ASSERT_TRUE(testing::OpenByPath(dir / "LINK.BBS", &link).ok());
  EXPECT_TRUE(other->Id().valid);
  EXPECT_NE(other->Id(), list->Id());
  EXPECT_EQ(link->Id(), list->Id());
}

// With no descriptor left, every open is a run-time stop with 004; so is
// the start of a directory search, which is no search that finds nothing.
TEST(EnvPosixTest, TooManyOpenFiles) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  WriteFile(dir / "FILES.BBS", "x");
  Env& env = Real();
  std::unique_ptr<Directory> directory;
  std::unique_ptr<SequentialFile> file;
  std::unique_ptr<WritableFile> list;
  // The same calls succeed while descriptors are left.
  ASSERT_TRUE(env.OpenDirectory(dir.path(), &directory).ok());
  ASSERT_NE(directory, nullptr);
  ASSERT_TRUE(testing::OpenByPath(dir / "FILES.BBS", &file).ok());
  ASSERT_TRUE(testing::CreateAnyFile(env, dir / "NEWFILES.BBS", &list).ok());
  directory.reset();
  file.reset();
  list.reset();
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // Every descriptor below the lowest free one is in use.
  const int lowest_free = ::dup(0);
  ASSERT_GE(lowest_free, 0);
  ::close(lowest_free);
  struct rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  const Status search = env.OpenDirectory(dir.path(), &directory);
  const Status open = testing::OpenByPath(dir / "FILES.BBS", &file);
  const Status create = testing::CreateAnyFile(env, dir / "NEWFILES.BBS", &list);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(search, Status::Error(err::kTooManyOpenFiles, Op::kOpen));
  EXPECT_EQ(directory, nullptr);
  EXPECT_EQ(open, Status::Error(err::kTooManyOpenFiles, Op::kOpen));
  EXPECT_EQ(create, Status::Error(err::kTooManyOpenFiles, Op::kCreate));
}

TEST(EnvPosixTest, TodayIsTheLocalDate) {
  auto local = [] {
    const time_t now = ::time(nullptr);
    struct tm tm;
    ::localtime_r(&now, &tm);
    return CivilDate{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
  };
  const CivilDate before = local();
  int64_t next_day = 0;
  const int64_t now = Real().Now();
  const CivilDate today = Real().LocalDate(now, &next_day);
  const CivilDate after = local();
  EXPECT_GT(next_day, now);
  EXPECT_LE(next_day, now + 25 * 3600);
  auto same = [](const CivilDate& a, const CivilDate& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day;
  };
  EXPECT_TRUE(same(today, before) || same(today, after));
}

// The real calendar with a test's time, for the day clock.
class RealCalendarAt : public Clock {
 public:
  int64_t Now() override { return now; }
  CivilDate LocalDate(int64_t time, int64_t* next_day) override {
    return Real().LocalDate(time, next_day);
  }
  int64_t now = 0;
};

// Where summer time begins or ends, a local day has 23 or 25 hours, and
// where it begins at midnight, 00:00 never shows. In such zones the day
// clock, which converts only when a day has ended, gives at every second
// around those midnights the day number of the local date at that second.
TEST(EnvPosix, DayClockFollowsLocalMidnightsThroughSummerTime) {
  struct Zone {
    const char* tz;
    int64_t midnight;  // a local midnight next to a change of summer time (UTC)
  };
  const Zone zones[] = {
      // Central Europe, 31 March 2024 (23 hours) and 27 October 2024 (25).
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1711839600},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1729980000},
      // Summer time from 00:00 on the first Sunday of October (1 October
      // 2017): the day begins at 01:00.
      {"<-03>3<-02>,M10.1.0/0,M2.3.0/0", 1506826800},
      {"UTC0", 1711843200},
  };
  const char* saved = std::getenv("TZ");
  const std::string saved_tz = saved != nullptr ? saved : "";
  for (const Zone& zone : zones) {
    ::setenv("TZ", zone.tz, 1);
    ::tzset();
    RealCalendarAt clock;
    DayClock day_clock(clock);
    for (int64_t t = zone.midnight - 3 * 3600; t <= zone.midnight + 27 * 3600; t += 61) {
      for (const int64_t at : {t, t + 1}) {
        clock.now = at;
        const auto time = static_cast<time_t>(at);
        struct tm tm;
        ASSERT_NE(::localtime_r(&time, &tm), nullptr);
        EXPECT_EQ(day_clock.TodayNumber(),
                  DayNumber(tm.tm_mday, tm.tm_mon + 1, (tm.tm_year + 1900) % 100))
            << zone.tz << " at " << at;
      }
    }
  }
  if (saved != nullptr) {
    ::setenv("TZ", saved_tz.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

// Past 2038-01-19 03:14:07 UTC, where a 32-bit time_t ends, the real
// calendar goes on: the local date, the next local midnight and the day
// clock's day number of times up to 2100 (in UTC).
TEST(EnvPosix, CalendarPast2038) {
  struct Case {
    int64_t time;
    CivilDate date;
    int64_t next_day;
  };
  const Case cases[] = {
      {2147483647, {2038, 1, 19}, 2147558400},  // the last second of a 32-bit time_t
      {2147483648, {2038, 1, 19}, 2147558400},  // the one after it
      {int64_t{kJanuary2040} + 12 * 3600, {2040, 1, 1}, int64_t{kJanuary2040} + 86400},
      {4102444801, {2100, 1, 1}, 4102531200},
  };
  const char* saved = std::getenv("TZ");
  const std::string saved_tz = saved != nullptr ? saved : "";
  ::setenv("TZ", "UTC0", 1);
  ::tzset();
  for (const Case& test : cases) {
    SCOPED_TRACE(test.time);
    int64_t next_day = 0;
    const CivilDate date = Real().LocalDate(test.time, &next_day);
    EXPECT_EQ(date.year, test.date.year);
    EXPECT_EQ(date.month, test.date.month);
    EXPECT_EQ(date.day, test.date.day);
    EXPECT_EQ(next_day, test.next_day);
    RealCalendarAt clock;
    clock.now = test.time;
    DayClock day_clock(clock);
    EXPECT_EQ(day_clock.TodayNumber(),
              DayNumber(test.date.day, test.date.month, test.date.year % 100));
  }
  if (saved != nullptr) {
    ::setenv("TZ", saved_tz.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

// Ctrl-C only marks the break; the program goes on to act on it.
TEST(EnvPosixDeathTest, InterruptIsRecordedNotFatal) {
  UseCleanDeathTests();
  EXPECT_EXIT(
      {
        if (!StartPlatform().ok()) std::_Exit(9);
        Env& env = Env::Default();
        const bool before = env.CtrlBreak().load();
        ::raise(SIGINT);
        std::_Exit(!before && env.CtrlBreak().load() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A closed pipe on standard output is a write error, not a signal.
TEST(EnvPosixDeathTest, ClosedPipeIsADeviceWriteFault) {
  UseCleanDeathTests();
  EXPECT_EXIT(
      {
        if (!StartPlatform().ok()) std::_Exit(9);
        Env& env = Env::Default();
        int fds[2];
        if (::pipe(fds) != 0) std::_Exit(2);
        ::close(fds[0]);
        ::dup2(fds[1], STDOUT_FILENO);
        const Status status = env.StandardOutput().Write("x");
        std::_Exit(status == Status::Error(err::kDeviceWrite, Op::kConsole) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// With standard streams closed (all three, or one alone), no file the
// program opens takes their descriptors, and a closed standard output stays
// a failing console.
TEST(EnvPosixDeathTest, ClosedStandardStreamsAreNeverTaken) {
  UseCleanDeathTests();
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  WriteFile(dir / "FILES.BBS", "x");
  const std::vector<int> closed_sets[] = {{0, 1, 2}, {2}, {1}, {0}};
  for (const std::vector<int>& closed : closed_sets) {
    SCOPED_TRACE(::testing::PrintToString(closed));
    EXPECT_EXIT(
        {
          if (!StartPlatform().ok()) std::_Exit(9);
          Env& env = Env::Default();
          for (int fd : closed) ::close(fd);
          std::unique_ptr<WritableFile> list;
          std::unique_ptr<SequentialFile> file;
          std::unique_ptr<Directory> directory;
          const bool opened = testing::CreateAnyFile(env, dir / "NEWFILES.BBS", &list).ok() &&
                              testing::OpenByPath(dir / "FILES.BBS", &file).ok() &&
                              env.OpenDirectory(dir.path(), &directory).ok() && directory;
          bool free = true;
          for (int fd : closed) free = free && ::fcntl(fd, F_GETFD) == -1;
          // The directory, moved off a low descriptor, still lists its
          // entries.
          bool listed = opened && directory->Id() == IdOfPath(dir.path());
          int entries = 0;
          DirEntry entry;
          for (bool found = true; listed && found;) {
            listed = directory->Next(&entry, &found).ok();
            if (found) ++entries;
          }
          free = free && listed && entries == 2;
          const bool output_closed = std::find(closed.begin(), closed.end(), 1) != closed.end();
          const bool console = !output_closed || env.StandardOutput().Write("x") ==
                                                     Status::Error(err::kHardware, Op::kConsole);
          std::_Exit(opened && free && console ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

// The file standard output writes to, when it is a regular file, is known
// by its identity; a pipe is not.
TEST(EnvPosixDeathTest, StandardOutputIdIsTheFileItWritesTo) {
  UseCleanDeathTests();
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  EXPECT_EXIT(
      {
        const int fd = ::open((dir / "TRACE.LOG").c_str(), O_WRONLY | O_CREAT, 0666);
        struct stat st;
        if (fd < 0 || ::fstat(fd, &st) != 0 || ::dup2(fd, STDOUT_FILENO) < 0) std::_Exit(2);
        if (!StartPlatform().ok()) std::_Exit(9);
        const FileId id = Env::Default().StandardOutput().Id();
        const bool same = id.valid && id.device == static_cast<uint64_t>(st.st_dev) &&
                          id.inode == static_cast<uint64_t>(st.st_ino);
        std::_Exit(same ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        int fds[2];
        if (::pipe(fds) != 0 || ::dup2(fds[1], STDOUT_FILENO) < 0) std::_Exit(2);
        if (!StartPlatform().ok()) std::_Exit(9);
        std::_Exit(Env::Default().StandardOutput().Id().valid ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// A description file is read up to the size it had when it was opened:
// what is appended meanwhile is not read, and a file that shrinks ends
// where its data ends.
TEST(EnvPosixTest, ReadsUpToTheSizeAtTheOpen) {
  const std::string original = "first line\r\nsecond line\r\n";
  struct Case {
    const char* what;
    std::size_t read_before;  // bytes read before the file changes
    std::function<void(const std::string&)> change;
    std::string expected;
  };
  const auto append = [](const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << std::string(100000, 'g');
  };
  const auto truncate_to = [](off_t size) {
    return [size](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), size), 0); };
  };
  const std::vector<Case> cases = {
      {"grows before the first read", 0, append, original},
      {"grows part way", 5, append, original},
      {"grows after the last byte was read", original.size(), append, original},
      {"shrinks part way", 5, truncate_to(12), original.substr(0, 12)},
      {"emptied before the first read", 0, truncate_to(0), ""},
      {"shrinks below what was read", 20, truncate_to(3), original.substr(0, 20)},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    WriteFile(dir / "FILES.BBS", original);
    std::unique_ptr<SequentialFile> file;
    ASSERT_TRUE(testing::OpenByPath(dir / "FILES.BBS", &file).ok());
    std::string read;
    char buffer[7];
    std::size_t got = 0;
    while (read.size() < test.read_before) {
      ASSERT_TRUE(
          file->Read(buffer, std::min(sizeof buffer, test.read_before - read.size()), &got).ok());
      ASSERT_GT(got, 0u);
      read.append(buffer, got);
    }
    test.change(dir / "FILES.BBS");
    for (int reads = 0; reads < 100000; ++reads) {
      ASSERT_TRUE(file->Read(buffer, sizeof buffer, &got).ok());
      if (got == 0) break;
      read.append(buffer, got);
    }
    EXPECT_EQ(read, test.expected);
    // The end stays the end.
    ASSERT_TRUE(file->Read(buffer, sizeof buffer, &got).ok());
    EXPECT_EQ(got, 0u);
  }
}

#ifdef __linux__
// From here every lseek of the process fails with `error`.
bool FailEverySeek(int error) {
  struct sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_lseek, 0, 1),
      BPF_STMT(BPF_RET | BPF_K,
               SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// rewinddir cannot tell that its seek failed, and a second pass would then
// find no entry, as if the directory were empty. The rewind reports it as a
// listing that fails part way.
TEST(EnvPosixDeathTest, RewindThatCannotSeekIsAReadFault) {
  if (Emulator() != nullptr) {
    GTEST_SKIP() << Emulator() << " refuses a seccomp filter (PR_SET_SECCOMP)";
  }
  UseCleanDeathTests();
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  WriteFile(dir / "FILES.BBS", "x");
  EXPECT_EXIT(
      {
        if (!StartPlatform().ok()) std::_Exit(9);
        std::unique_ptr<Directory> directory;
        if (!Env::Default().OpenDirectory(dir.path(), &directory).ok() || !directory) {
          std::_Exit(2);
        }
        DirEntry entry;
        bool found = true;
        while (found) {
          if (!directory->Next(&entry, &found).ok()) std::_Exit(3);
        }
        if (!FailEverySeek(EIO)) std::_Exit(4);
        const Status rewound = directory->Rewind();
        std::_Exit(rewound == Status::Error(err::kDeviceRead, Op::kRead) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
#endif

// Limits the address space of this process to what it uses now and
// `spare` bytes more; false when that cannot be done.
bool LimitAddressSpace(std::size_t spare) {
  long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  if (pages == 0) return false;
  struct rlimit limit;
  limit.rlim_cur = limit.rlim_max =
      static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + spare;
  return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

// With no memory left, each open is a run-time stop with 203, and so is the
// start of a directory search, caught where a run catches it: never an
// abort.
TEST(EnvPosixDeathTest, OpensWithoutMemoryAreHeapOverflow) {
#ifdef VELDRIX_ADDRESS_SANITIZER
  GTEST_SKIP() << "the address sanitizer's heap does not run out under a limit";
#endif
  if (Emulator() != nullptr) {
    GTEST_SKIP() << Emulator() << " ignores a limit of the address space (RLIMIT_AS)";
  }
  UseCleanDeathTests();
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  WriteFile(dir / "FILES.BBS", "x");
  EXPECT_EXIT(
      {
        if (!StartPlatform().ok()) std::_Exit(9);
        Env& env = Env::Default();
        const std::string list = dir / "NEWFILES.BBS";
        const std::string file = dir / "FILES.BBS";
        // A little more address space than is in use, then all of it
        // taken, down to the smallest piece.
        if (!LimitAddressSpace(std::size_t{4} << 20)) std::_Exit(2);
        // Volatile: every allocation is made and kept.
        static void* volatile held[1 << 20];
        std::size_t count = 0;
        const auto take = [&](std::size_t size) {
          for (; count < std::size(held); ++count) {
            void* const piece = std::malloc(size);
            if (piece == nullptr) break;
            held[count] = piece;
          }
        };
        for (std::size_t size = std::size_t{1} << 20; size > 1024; size /= 2) take(size);
        for (std::size_t size = 1024; size >= 8; size -= 8) take(size);
        std::unique_ptr<WritableFile> created;
        std::unique_ptr<SequentialFile> opened;
        std::unique_ptr<Directory> searched;
        if (testing::CreateAnyFile(env, list, &created) !=
            Status::Error(err::kHeapOverflow, Op::kCreate)) {
          std::_Exit(3);
        }
        if (testing::OpenByPath(file, &opened) != Status::Error(err::kHeapOverflow, Op::kOpen)) {
          std::_Exit(4);
        }
        // The name a listing keeps is a string's: thrown, and caught where
        // a run catches it (base/memory.h).
        if (CatchOutOfMemory([&] { return env.OpenDirectory(dir.path(), &searched); }) !=
            Status::OutOfMemory()) {
          std::_Exit(5);
        }
        std::_Exit(!created && !opened && !searched ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The stack a run uses is taken at the start: where the address space has
// no room for it, the program ends there with 203 and its message, before
// anything is opened or written, instead of with SIGSEGV part way.
TEST(EnvPosixDeathTest, StackThatCannotBeHadIsHeapOverflow) {
  if (Emulator() != nullptr) {
    GTEST_SKIP() << Emulator() << " ignores a limit of the address space (RLIMIT_AS)";
  }
  UseCleanDeathTests();
  EXPECT_EXIT(
      {
        if (!LimitAddressSpace(std::size_t{16} << 10)) std::_Exit(2);
        const Status started = StartPlatform();
        std::_Exit(started.ok() ? 1 : Stop(started, Env::Default()));
      },
      ::testing::ExitedWithCode(err::kHeapOverflow),
      "^veldrix: out of memory\nRuntime error 203 at 0000:0000\\.\n$");
}

// Started with SIGINT ignored, the program keeps it so: Ctrl-C is no break.
TEST(EnvPosixDeathTest, IgnoredInterruptStaysIgnored) {
  UseCleanDeathTests();
  EXPECT_EXIT(
      {
        ::signal(SIGINT, SIG_IGN);
        if (!StartPlatform().ok()) std::_Exit(9);
        ::raise(SIGINT);
        struct sigaction now;
        const bool ignored = ::sigaction(SIGINT, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
        std::_Exit(ignored && !Env::Default().CtrlBreak().load() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A write past the file-size limit is a disk write error, for the list and
// for a console redirected to a file; the bytes below the limit are there.
TEST(EnvPosixDeathTest, FileSizeLimitIsADiskWriteError) {
  UseCleanDeathTests();
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  constexpr rlim_t kLimit = 10000;
  EXPECT_EXIT(
      {
        if (!StartPlatform().ok()) std::_Exit(9);
        Env& env = Env::Default();
        const int trace = ::open((dir / "TRACE.LOG").c_str(), O_WRONLY | O_CREAT, 0666);
        if (trace < 0 || ::dup2(trace, STDOUT_FILENO) < 0) std::_Exit(2);
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = kLimit;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(2);
        const std::string lines(3 * kLimit, 'x');
        std::unique_ptr<WritableFile> list;
        if (!testing::CreateAnyFile(env, dir / "NEWFILES.BBS", &list).ok()) std::_Exit(3);
        const bool list_stops =
            list->Append(lines).ok() && list->Close() == Status::Error(err::kDiskWrite, Op::kWrite);
        const bool console_stops =
            env.StandardOutput().Write(lines) == Status::Error(err::kDiskWrite, Op::kConsole);
        struct stat st_list;
        struct stat st_trace;
        const bool sizes = ::stat((dir / "NEWFILES.BBS").c_str(), &st_list) == 0 &&
                           ::stat((dir / "TRACE.LOG").c_str(), &st_trace) == 0 &&
                           st_list.st_size == static_cast<off_t>(kLimit) &&
                           st_trace.st_size == static_cast<off_t>(kLimit);
        std::_Exit(list_stops && console_stops && sizes ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Runs `job` in a child process of a background process group of a session
// on a pseudo-terminal, standard input that terminal and `keys` typed
// ahead; returns how it ended ("exit N", "stopped", "signal") and, in
// `*left`, how many typed-ahead bytes the terminal still held afterwards.
// `foreground` puts the job in the terminal's foreground instead.
std::string OnTerminal(bool foreground, bool tostop, const std::function<int()>& job, int* left) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return "no terminal";
  const std::string slave_name = ::ptsname(master);
  int report[2];
  if (::pipe(report) != 0) return "no pipe";
  const pid_t session = ::fork();
  if (session == 0) {
    // The session stands for an interactive shell that has the terminal.
    ::setsid();
    const int slave = ::open(slave_name.c_str(), O_RDWR);
    if (slave < 0) ::_exit(90);
    ::dup2(slave, STDIN_FILENO);
    struct termios mode;
    ::tcgetattr(slave, &mode);
    if (tostop) mode.c_lflag |= TOSTOP;
    ::tcsetattr(slave, TCSANOW, &mode);
    if (::write(master, "keys\n", 5) != 5) ::_exit(91);
    const pid_t child = ::fork();
    if (child == 0) {
      ::setpgid(0, 0);
      if (foreground) {
        ::signal(SIGTTOU, SIG_IGN);
        ::tcsetpgrp(slave, ::getpgrp());
        ::signal(SIGTTOU, SIG_DFL);
      }
      ::_exit(job());
    }
    ::setpgid(child, child);
    int status = 0;
    std::string outcome = "running";
    for (int tries = 0; tries < 3000; ++tries) {
      const pid_t ended = ::waitpid(child, &status, WNOHANG | WUNTRACED);
      if (ended == child) {
        outcome = WIFSTOPPED(status)  ? "stopped"
                  : WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                                      : "signal";
        break;
      }
      ::usleep(10000);
    }
    if (outcome != "running" && outcome.rfind("exit", 0) != 0) ::kill(child, SIGKILL);
    if (outcome == "running") ::kill(child, SIGKILL);
    // Give the terminal back to the session before asking it.
    ::signal(SIGTTOU, SIG_IGN);
    ::tcsetpgrp(slave, ::getpgrp());
    int queued = -1;
    ::ioctl(slave, FIONREAD, &queued);
    const std::string line = outcome + " " + std::to_string(queued);
    if (::write(report[1], line.data(), line.size()) < 0) ::_exit(92);
    ::_exit(0);
  }
  ::close(report[1]);
  char text[64];
  const ssize_t n = ::read(report[0], text, sizeof text);
  ::close(report[0]);
  ::waitpid(session, nullptr, 0);
  ::close(master);
  const std::string line = n > 0 ? std::string(text, static_cast<std::size_t>(n)) : "";
  const std::size_t blank = line.rfind(' ');
  if (blank == std::string::npos) return "no report";
  *left = std::atoi(line.c_str() + blank + 1);
  return line.substr(0, blank);
}

// As a break takes effect, the keys typed ahead are discarded only when the
// program has the terminal; a background run leaves them alone and is not
// stopped for it (SIGTTOU), nor, under `stty tostop`, for writing "^C" to
// the terminal.
TEST(EnvPosixTest, BreakOnATerminalInTheForegroundAndTheBackground) {
  const auto discard = [] {
    if (!StartPlatform().ok()) std::_Exit(9);
    ConsoleDevice& console = Env::Default().StandardOutput();
    ::raise(SIGINT);  // the break is pending
    console.DiscardPendingInput();
    return 0;
  };
  const auto write_to_terminal = [] {
    if (!StartPlatform().ok()) std::_Exit(9);
    ::dup2(STDIN_FILENO, STDOUT_FILENO);
    ConsoleDevice& console = Env::Default().StandardOutput();
    ::raise(SIGINT);
    console.DiscardPendingInput();
    return console.Write("^C\n").ok() ? 0 : 1;
  };
  struct Case {
    const char* what;
    bool foreground;
    bool tostop;
    std::function<int()> job;
    std::string outcome;
    int left;
  };
  const std::vector<Case> cases = {
      {"foreground: keys discarded", true, false, discard, "exit 0", 0},
      {"background: keys left", false, false, discard, "exit 0", 5},
      {"background, tostop: ^C written", false, true, write_to_terminal, "exit 0", 5},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    int left = -1;
    EXPECT_EQ(OnTerminal(test.foreground, test.tostop, test.job, &left), test.outcome);
    EXPECT_EQ(left, test.left);
  }
}

// Sends SIGINT to the calling thread every few milliseconds until it is
// destroyed: whenever the thread waits in a call, the signal comes.
class RepeatedInterrupt {
 public:
  RepeatedInterrupt()
      : target_(::pthread_self()), sender_([this] {
          while (!done_) {
            ::pthread_kill(target_, SIGINT);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
        }) {}
  ~RepeatedInterrupt() {
    done_ = true;
    sender_.join();
  }

 private:
  pthread_t target_;
  std::atomic<bool> done_{false};
  std::thread sender_;
};

// Ctrl-C ends a call that waits: the open of a FIFO without a reader, a
// write to a pipe nobody reads. The call fails and the break is pending.
TEST(EnvPosixDeathTest, InterruptEndsAWaitingCall) {
  UseCleanDeathTests();
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(::mkfifo((dir / "open.fifo").c_str(), 0666), 0);
  ASSERT_EQ(::mkfifo((dir / "write.fifo").c_str(), 0666), 0);
  EXPECT_EXIT(
      {
        if (!StartPlatform().ok()) std::_Exit(9);
        Env& env = Env::Default();
        std::unique_ptr<WritableFile> list;
        Status status;
        {
          RepeatedInterrupt interrupt;
          status = testing::CreateAnyFile(env, dir / "open.fifo", &list);
        }
        std::_Exit(!status.ok() && env.CtrlBreak().load() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        if (!StartPlatform().ok()) std::_Exit(9);
        Env& env = Env::Default();
        // A reader that never reads.
        if (::open((dir / "write.fifo").c_str(), O_RDONLY | O_NONBLOCK) < 0) std::_Exit(2);
        std::unique_ptr<WritableFile> list;
        if (!testing::CreateAnyFile(env, dir / "write.fifo", &list).ok()) std::_Exit(3);
        Status status;
        {
          RepeatedInterrupt interrupt;
          const std::string lines(1 << 20, 'x');
          status = list->Append(lines);
          if (status.ok()) status = list->Close();
        }
        std::_Exit(!status.ok() && env.CtrlBreak().load() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace veldrix

#endif  // _WIN32

namespace veldrix {
namespace {

bool AcceptsHeader(std::string_view head) { return head.starts_with("LIST"); }

// An existing regular file is emptied only when the test accepts its first
// bytes; any other is left as it was (80). What the name leads to through
// a link is what is tested.
TEST(EnvPosixListFileTest, ReplacesOnlyWhatTheTestAccepts) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  WriteFile(dir / "list", "LIST of yesterday");
  WriteFile(dir / "linked-list", "LIST of yesterday");
  WriteFile(dir / "text", "A sysop's text");
  WriteFile(dir / "empty", "");
  ASSERT_EQ(::symlink("linked-list", (dir / "to-list").c_str()), 0);
  ASSERT_EQ(::symlink("text", (dir / "to-text").c_str()), 0);
  struct Case {
    const char* name;
    int number;
    const char* contents_after;
  };
  const Case cases[] = {
      {"list", 0, "new"},
      {"empty", 0, "new"},
      {"missing", 0, "new"},
      {"to-list", 0, "new"},
      {"text", err::kFileExists, "A sysop's text"},
      {"to-text", err::kFileExists, "A sysop's text"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<WritableFile> file;
    const Status status = Real().CreateWritableFile(dir / c.name, &AcceptsHeader, &file);
    EXPECT_EQ(status.number(), c.number) << c.name;
    if (status.ok()) {
      ASSERT_TRUE(file->Append("new").ok());
      ASSERT_TRUE(file->Close().ok());
    } else {
      EXPECT_EQ(status.path(), dir / c.name) << c.name;
      EXPECT_EQ(status.op(), Op::kCreate) << c.name;
    }
    EXPECT_EQ(ReadFile(dir / c.name), c.contents_after) << c.name;
  }
}

// A list whose name is gone when it is closed (it or its folder removed
// during the run) is no list written: 2, with its path.
TEST(EnvPosixListFileTest, AListWithoutANameAtItsCloseIsFileNotFound) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(::mkdir((dir / "lists").c_str(), 0777), 0);
  std::unique_ptr<WritableFile> file;
  ASSERT_TRUE(testing::CreateAnyFile(Real(), dir / "lists/NEW.BBS", &file).ok());
  ASSERT_TRUE(file->Append("header").ok());
  ASSERT_EQ(::unlink((dir / "lists/NEW.BBS").c_str()), 0);
  ASSERT_EQ(::rmdir((dir / "lists").c_str()), 0);
  const Status closed = file->Close();
  EXPECT_EQ(closed, Status::Error(err::kFileNotFound, Op::kClose));
  EXPECT_EQ(closed.path(), dir / "lists/NEW.BBS");
  EXPECT_EQ(closed.system_code(), ENOENT);
}

// The list's name decides at its close, looked at again: a name that now
// leads to another file is a list gone (2); one still leading to it is
// a list written, whatever its link count.
TEST(EnvPosixListFileTest, AListWhoseNameLeadsElsewhereAtItsCloseIsFileNotFound) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  struct Case {
    const char* name;
    bool replaced;
    int number;
  };
  const Case cases[] = {{"KEPT.BBS", false, 0}, {"SWAPPED.BBS", true, err::kFileNotFound}};
  for (const Case& c : cases) {
    std::unique_ptr<WritableFile> file;
    ASSERT_TRUE(Real().CreateWritableFile(dir / c.name, &AcceptsHeader, &file).ok()) << c.name;
    ASSERT_TRUE(file->Append("header").ok());
    if (c.replaced) {
      ASSERT_EQ(::unlink((dir / c.name).c_str()), 0);
      WriteFile(dir / c.name, "another file");
    }
    const Status closed = file->Close();
    EXPECT_EQ(closed.number(), c.number) << c.name;
    if (!closed.ok()) {
      EXPECT_EQ(closed.path(), dir / c.name) << c.name;
    }
  }
}

// An existing Name the run may write but not read cannot be told to be a
// list: it is left as it is (80), never opened as refused (5); and an
// empty one is told by a read too.
TEST(EnvPosixListFileTest, ANameThatCannotBeReadIsNotReplaced) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  WriteFile(dir / "text", "A sysop's text");
  WriteFile(dir / "empty", "");
  ASSERT_EQ(::chmod((dir / "text").c_str(), 0222), 0);
  ASSERT_EQ(::chmod((dir / "empty").c_str(), 0222), 0);
  for (const char* name : {"text", "empty"}) {
    const std::optional<Status> created = AsUnprivilegedUser([&dir, name]() -> Status {
      std::unique_ptr<WritableFile> file;
      VX_RETURN_IF_ERROR(Real().CreateWritableFile(dir / name, &AcceptsHeader, &file));
      return file->Close();
    });
    ASSERT_TRUE(created.has_value()) << name;
    EXPECT_EQ(*created, Status::Error(err::kFileExists, Op::kCreate)) << name;
  }
  ASSERT_EQ(::chmod((dir / "text").c_str(), 0644), 0);
  EXPECT_EQ(ReadFile(dir / "text"), "A sysop's text");
}

// A subfolder removed while it is listed ends its listing; the second
// look after a failed open tells a subfolder gone, or no folder any more,
// from one still there.
TEST(EnvPosixTest, TheSecondLookAtASubfolder) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(::mkdir((dir / "area").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir / "area/SUB").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir / "area/KEPT").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir / "area/FILED").c_str(), 0755), 0);
  std::unique_ptr<Directory> area = OpenExisting(dir / "area");
  ASSERT_NE(area, nullptr);
  std::unique_ptr<Directory> sub;
  ASSERT_TRUE(area->OpenSubdirectory("SUB", &sub).ok());
  ASSERT_EQ(::rmdir((dir / "area/SUB").c_str()), 0);
  DirEntry entry;
  bool found = true;
  EXPECT_TRUE(sub->Next(&entry, &found).ok());
  EXPECT_FALSE(found);
  ASSERT_EQ(::rmdir((dir / "area/FILED").c_str()), 0);
  WriteFile(dir / "area/FILED", "");
  EXPECT_TRUE(area->EntryGone("SUB"));
  EXPECT_TRUE(area->EntryGone("FILED"));
  EXPECT_FALSE(area->EntryGone("KEPT"));
}

// Size or modification time changed since the open: the file was
// rewritten while it was read.
TEST(EnvPosixTest, ADescriptionFileRewrittenWhileReadIsTold) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  WriteFile(dir / "same", "0123456789");
  WriteFile(dir / "grows", "0123456789");
  WriteFile(dir / "touched", "0123456789");
  WriteFile(dir / "nanoseconds", "0123456789");
  // Rewritten within the same second: only the nanoseconds tell.
  const struct timespec before[2] = {{0, UTIME_OMIT}, {1234567890, 100}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "nanoseconds").c_str(), before, 0), 0);
  struct Case {
    const char* name;
    void (*change)(const std::string& path);
    bool changed;
  };
  const Case cases[] = {
      {"same", [](const std::string&) {}, false},
      {"grows", [](const std::string& path) { WriteFile(path, "0123456789 and more"); }, true},
      {"touched",
       [](const std::string& path) {
         const struct timespec times[2] = {{0, UTIME_OMIT}, {1234567890, 0}};
         ::utimensat(AT_FDCWD, path.c_str(), times, 0);
       },
       true},
      {"nanoseconds",
       [](const std::string& path) {
         const struct timespec times[2] = {{0, UTIME_OMIT}, {1234567890, 200}};
         ::utimensat(AT_FDCWD, path.c_str(), times, 0);
       },
       true},
  };
  for (const Case& c : cases) {
    std::unique_ptr<SequentialFile> file;
    ASSERT_TRUE(testing::OpenByPath(dir / c.name, &file).ok());
    char buffer[4];
    std::size_t got = 0;
    ASSERT_TRUE(file->Read(buffer, sizeof buffer, &got).ok());
    c.change(dir / c.name);
    bool changed = !c.changed;
    ASSERT_TRUE(file->Changed(&changed).ok());
    EXPECT_EQ(changed, c.changed) << c.name;
    ASSERT_TRUE(file->Close().ok());
  }
}

// A link whose target is gone, or refused, is listed as an unfollowed
// link, neither file nor directory; a plain entry never is.
TEST(EnvPosixTest, LinksWhoseTargetCannotBeLookedAt) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir / "area").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir / "locked").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((dir / "locked/CD").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("/nonexistent/cd3/AREA", (dir / "area/GONE").c_str()), 0);
  ASSERT_EQ(::symlink("../locked/CD", (dir / "area/REFUSED").c_str()), 0);
  ASSERT_EQ(::symlink("LOOP", (dir / "area/LOOP").c_str()), 0);
  ASSERT_EQ(::mkdir((dir / "area/SUB").c_str(), 0755), 0);
  WriteFile(dir / "area/FILES.BBS", "");
  const std::optional<Status> listed = AsUnprivilegedUser([&dir]() -> Status {
    std::unique_ptr<Directory> directory;
    VX_RETURN_IF_ERROR(Real().OpenDirectory(dir / "area", &directory));
    std::string unfollowed;
    DirEntry entry;
    bool found = false;
    for (;;) {
      VX_RETURN_IF_ERROR(directory->Next(&entry, &found));
      if (!found) break;
      if (entry.unfollowed_link) {
        if (entry.regular_file || (entry.attributes & attr::kDirectory) != 0) {
          return Status::Error(1, Op::kNone);
        }
        unfollowed += std::string(entry.name) + " ";
      }
    }
    // The three links, in any order, and nothing else.
    const bool all = unfollowed.size() == std::string("GONE REFUSED LOOP ").size() &&
                     unfollowed.find("GONE ") != std::string::npos &&
                     unfollowed.find("REFUSED ") != std::string::npos &&
                     unfollowed.find("LOOP ") != std::string::npos;
    return all ? Status::Ok() : Status::Error(2, Op::kNone);
  });
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(*listed, Status::Ok());
}

TEST(EnvPosixTest, ErrorTextIsTheSystemsMessage) {
  char buffer[256];
  EXPECT_EQ(Real().ErrorText(ENOSPC, buffer, sizeof buffer), std::strerror(ENOSPC));
  EXPECT_EQ(Real().ErrorText(EACCES, buffer, 4), std::string(std::strerror(EACCES)).substr(0, 4));
}

// A folder removed while it is listed ends its listing, as a vanished
// directory: no failure.
TEST(EnvPosixTest, AFolderRemovedWhileListedEnds) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(::mkdir((dir / "area").c_str(), 0755), 0);
  std::unique_ptr<Directory> directory = OpenExisting(dir / "area");
  ASSERT_NE(directory, nullptr);
  ASSERT_EQ(::rmdir((dir / "area").c_str()), 0);
  DirEntry entry;
  bool found = true;
  EXPECT_TRUE(directory->Next(&entry, &found).ok());
  EXPECT_FALSE(found);
}

}  // namespace
}  // namespace veldrix
