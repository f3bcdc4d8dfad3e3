// The real platform on POSIX systems, against a scratch directory.
#ifndef _WIN32

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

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

#include "dates/day_number.h"
#include "platform/env.h"

namespace veldrix {
namespace {

// A directory under /tmp made for one test and removed with everything in
// it afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    char name[] = "/tmp/veldrix-env-XXXXXX";
    if (::mkdtemp(name) != nullptr) path_ = name;
  }
  ~ScratchDir() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  bool ok() const { return !path_.empty(); }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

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
    StartPlatform();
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
      {"path longer than any the program builds", dir / std::string(2000, 'n'), err::kPathNotFound},
      {"empty name", "", err::kFileNotFound},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    std::unique_ptr<WritableFile> file;
    EXPECT_EQ(Real().CreateWritableFile(test.path, &file), Status::Error(test.number, Op::kCreate));
    EXPECT_EQ(file, nullptr);
  }
}

TEST(EnvPosixTest, CreateInAReadOnlyDirectoryIsAccessDenied) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(::mkdir((dir / "ro").c_str(), 0555), 0);
  std::unique_ptr<WritableFile> file;
  EXPECT_EQ(Real().CreateWritableFile(dir / "ro/NEWFILES.BBS", &file),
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
      {"path longer than any the program builds", dir / std::string(2000, 'n'), err::kPathNotFound},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    std::unique_ptr<SequentialFile> file;
    EXPECT_EQ(Real().OpenSequentialFile(test.path, &file), Status::Error(test.number, Op::kOpen));
    EXPECT_EQ(file, nullptr);
  }
}

TEST(EnvPosixTest, OpenWithoutReadPermissionIsAccessDenied) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  WriteFile(dir / "secret", "x");
  ASSERT_EQ(::chmod((dir / "secret").c_str(), 0200), 0);
  std::unique_ptr<SequentialFile> file;
  EXPECT_EQ(Real().OpenSequentialFile(dir / "secret", &file),
            Status::Error(err::kAccessDenied, Op::kOpen));
}

TEST(EnvPosixTest, FullDiskIsADiskWriteError) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  struct Case {
    const char* what;
    bool flush_first;
    Op op;
  };
  const std::vector<Case> cases = {
      {"flush", true, Op::kWrite},
      {"close", false, Op::kWrite},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    std::unique_ptr<WritableFile> file;
    ASSERT_TRUE(Real().CreateWritableFile("/dev/full", &file).ok());
    // Held in the buffer: the disk is not asked yet.
    ASSERT_TRUE(file->Append("header\r\n").ok());
    const Status expected = Status::Error(err::kDiskWrite, test.op);
    if (test.flush_first) {
      EXPECT_EQ(file->Flush(), expected);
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
    ASSERT_TRUE(Real().CreateWritableFile(dir / "NEWFILES.BBS", &file).ok());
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
  ASSERT_TRUE(Real().CreateWritableFile(dir / "NEWFILES.BBS", &file).ok());
  ASSERT_TRUE(file->Append("new\r\n").ok());
  ASSERT_TRUE(file->Close().ok());
  EXPECT_EQ(ReadFile(dir / "NEWFILES.BBS"), "new\r\n");
}

TEST(EnvPosixTest, DestroyingAnOpenFileKeepsWhatWasWritten) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  {
    std::unique_ptr<WritableFile> file;
    ASSERT_TRUE(Real().CreateWritableFile(dir / "NEWFILES.BBS", &file).ok());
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
    ASSERT_TRUE(Real().OpenSequentialFile(dir / "FILES.BBS", &file).ok());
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
  ASSERT_TRUE(Real().OpenSequentialFile(dir / "link", &file).ok());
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
  ASSERT_TRUE(Real().CreateWritableFile(dir / "NEWFILES.BBS", &list).ok());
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

TEST(EnvPosixTest, OpenDirectoryFindsNothingForWhatIsNoReadableDirectory) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  WriteFile(dir / "plain", "x");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0666), 0);
  ASSERT_EQ(::symlink("loop", (dir / "loop").c_str()), 0);
  for (const std::string& path : {dir / "missing", dir / "plain", dir / "fifo", dir / "loop",
                                  dir / "plain/below", dir / std::string(2000, 'd')}) {
    SCOPED_TRACE(path.substr(0, 80));
    std::unique_ptr<Directory> directory;
    EXPECT_TRUE(Real().OpenDirectory(path, &directory).ok());
    EXPECT_EQ(directory, nullptr);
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
  ASSERT_TRUE(Real().CreateWritableFile(dir / "NEWFILES.BBS", &list).ok());
  ASSERT_EQ(::symlink("NEWFILES.BBS", (dir / "LINK.BBS").c_str()), 0);
  std::unique_ptr<SequentialFile> other, link;
  ASSERT_TRUE(Real().OpenSequentialFile(dir / "FILES.BBS", &other).ok());
  ASSERT_TRUE(Real().OpenSequentialFile(dir / "LINK.BBS", &link).ok());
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
  ASSERT_TRUE(env.OpenSequentialFile(dir / "FILES.BBS", &file).ok());
  ASSERT_TRUE(env.CreateWritableFile(dir / "NEWFILES.BBS", &list).ok());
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
  const Status open = env.OpenSequentialFile(dir / "FILES.BBS", &file);
  const Status create = env.CreateWritableFile(dir / "NEWFILES.BBS", &list);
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

// Ctrl-C only marks the break; the program goes on to act on it.
TEST(EnvPosixDeathTest, InterruptIsRecordedNotFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        StartPlatform();
        Env& env = Env::Default();
        const bool before = env.CtrlBreak().load();
        ::raise(SIGINT);
        std::_Exit(!before && env.CtrlBreak().load() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A closed pipe on standard output is a write error, not a signal.
TEST(EnvPosixDeathTest, ClosedPipeIsADeviceWriteFault) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        StartPlatform();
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
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  WriteFile(dir / "FILES.BBS", "x");
  const std::vector<int> closed_sets[] = {{0, 1, 2}, {2}, {1}, {0}};
  for (const std::vector<int>& closed : closed_sets) {
    SCOPED_TRACE(::testing::PrintToString(closed));
    EXPECT_EXIT(
        {
          StartPlatform();
          Env& env = Env::Default();
          for (int fd : closed) ::close(fd);
          std::unique_ptr<WritableFile> list;
          std::unique_ptr<SequentialFile> file;
          std::unique_ptr<Directory> directory;
          const bool opened = env.CreateWritableFile(dir / "NEWFILES.BBS", &list).ok() &&
                              env.OpenSequentialFile(dir / "FILES.BBS", &file).ok() &&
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
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  EXPECT_EXIT(
      {
        const int fd = ::open((dir / "TRACE.LOG").c_str(), O_WRONLY | O_CREAT, 0666);
        struct stat st;
        if (fd < 0 || ::fstat(fd, &st) != 0 || ::dup2(fd, STDOUT_FILENO) < 0) std::_Exit(2);
        StartPlatform();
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
        StartPlatform();
        std::_Exit(Env::Default().StandardOutput().Id().valid ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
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
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(::mkfifo((dir / "open.fifo").c_str(), 0666), 0);
  ASSERT_EQ(::mkfifo((dir / "write.fifo").c_str(), 0666), 0);
  EXPECT_EXIT(
      {
        StartPlatform();
        Env& env = Env::Default();
        std::unique_ptr<WritableFile> list;
        Status status;
        {
          RepeatedInterrupt interrupt;
          status = env.CreateWritableFile(dir / "open.fifo", &list);
        }
        std::_Exit(!status.ok() && env.CtrlBreak().load() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        StartPlatform();
        Env& env = Env::Default();
        // A reader that never reads.
        if (::open((dir / "write.fifo").c_str(), O_RDONLY | O_NONBLOCK) < 0) std::_Exit(2);
        std::unique_ptr<WritableFile> list;
        if (!env.CreateWritableFile(dir / "write.fifo", &list).ok()) std::_Exit(3);
        Status status;
        {
          RepeatedInterrupt interrupt;
          const std::string lines(1 << 20, 'x');
          status = list->Append(lines);
          if (status.ok()) status = list->Flush();
        }
        std::_Exit(!status.ok() && env.CtrlBreak().load() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace veldrix

#endif  // _WIN32
