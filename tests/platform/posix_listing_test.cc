// The real platform on POSIX systems: listings of directories and what is
// opened relative to them (posix_listing).
#ifndef _WIN32

#include "platform/posix_test.h"

namespace veldrix {
namespace {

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
  ForEachCase(
      cases, [](const Case& c) { return c.path.substr(0, 80); },
      [&](const Case& c) {
        std::unique_ptr<Directory> directory;
        const Status status = Real().OpenDirectory(c.path, &directory);
        EXPECT_EQ(status, Status::Error(c.number, Op::kOpen));
        EXPECT_TRUE(FindsNothing(status));
        EXPECT_EQ(directory, nullptr);
      });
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
  ForEachCase(cases, [&](const Case& c) {
    std::unique_ptr<SequentialFile> missing;
    EXPECT_EQ(testing::OpenByPath(c.path, &missing), Status::Error(c.number, Op::kOpen));
    EXPECT_EQ(missing, nullptr);
  });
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
  ForEachCase(
      cases, [](const Case& c) { return c.name.substr(0, 20); },
      [&](const Case& c) {
        std::unique_ptr<Directory> d;
        const Status as_directory = area->OpenSubdirectory(c.name, &d);
        EXPECT_EQ(as_directory.number(), c.as_directory);
        EXPECT_EQ(d != nullptr, c.as_directory == 0);
        std::unique_ptr<SequentialFile> f;
        const Status as_file = area->OpenFile(c.name, &f);
        EXPECT_EQ(as_file.number(), c.as_file);
        EXPECT_EQ(f != nullptr, c.as_file == 0);
      });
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

#endif  // _WIN32
