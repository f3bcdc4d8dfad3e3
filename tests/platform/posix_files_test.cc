// The real platform on POSIX systems: the list file and description files
// (posix_files).
#ifndef _WIN32

#include "platform/posix_test.h"

namespace veldrix {
namespace {

// A failed create has to give the right number under Op::kCreate and also leave the caller's
// pointer null, so that no half-opened file can be used by mistake.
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
  // A missing or unusable parent gives kPathNotFound, while the empty name gives kFileNotFound.
  // POSIX reports ENOENT for both a missing parent and an empty name, so the system's error code
  // alone cannot tell these cases apart. The 2000-byte name is far past the 255 bytes that file
  // systems commonly allow for one name.
  const std::vector<Case> cases = {
      {"directory does not exist", dir / "missing/NEWFILES.BBS", err::kPathNotFound},
      {"nested directories do not exist", dir / "a/b/c/NEWFILES.BBS", err::kPathNotFound},
      {"name is an existing directory", dir / "sub", err::kAccessDenied},
      {"a file used as a directory", dir / "plain/NEWFILES.BBS", err::kPathNotFound},
      {"a name longer than the file system takes", dir / std::string(2000, 'n'),
       err::kPathNotFound},
      {"empty name", "", err::kFileNotFound},
  };
  ForEachCase(cases, [&](const Case& test) {
    std::unique_ptr<WritableFile> file;
    EXPECT_EQ(testing::CreateAnyFile(Real(), test.path, &file),
              Status::Error(test.number, Op::kCreate));
    EXPECT_EQ(file, nullptr);
  });
}

TEST(EnvPosixTest, CreateInAReadOnlyDirectoryIsAccessDenied) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  // Lets other users search the scratch directory, so that the refusal comes from "ro" and not
  // from its parent.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir / "ro").c_str(), 0555), 0);
  // The mode given to mkdir is reduced by the umask; chmod sets exactly 0555, which has no write
  // bit for anyone.
  ASSERT_EQ(::chmod((dir / "ro").c_str(), 0555), 0);
  // Root is not held back by the missing write bit, so the create has to run as a user without
  // privileges. The result is an optional; an empty one does not equal the expected status, so a
  // run that brought back no status fails here too.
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
  // Link targets are resolved from the folder that holds the link, so this one leads to "nowhere"
  // in the scratch directory, which is not created.
  ASSERT_EQ(::symlink("nowhere", (dir / "dangling").c_str()), 0);
  ASSERT_EQ(::symlink("loop", (dir / "loop").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0666), 0);
  struct Case {
    const char* what;
    std::string path;
    int number;
  };
  // A missing file and a missing directory above it are both ENOENT to the system, yet the first
  // must be kFileNotFound and the second kPathNotFound. A read-only open of a directory succeeds
  // on POSIX, so kAccessDenied for "sub" has to come from a look at what kind of file it is.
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
  ForEachCase(cases, [&](const Case& test) {
    std::unique_ptr<SequentialFile> file;
    EXPECT_EQ(testing::OpenByPath(test.path, &file), Status::Error(test.number, Op::kOpen));
    EXPECT_EQ(file, nullptr);
  });
}

TEST(EnvPosixTest, OpenWithoutReadPermissionIsAccessDenied) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  WriteFile(dir / "secret", "x");
  // With 0200 neither the owner nor others may read the file, while the directory above stays
  // searchable, so the denial can only concern the file itself.
  ASSERT_EQ(::chmod((dir / "secret").c_str(), 0200), 0);
  EXPECT_EQ(AsUnprivilegedUser([&dir] {
              std::unique_ptr<SequentialFile> file;
              return testing::OpenByPath(dir / "secret", &file);
            }),
            Status::Error(err::kAccessDenied, Op::kOpen));
}

TEST(EnvPosixTest, FullDiskIsADiskWriteError) {
  // On Linux /dev/full opens like any device, but each write to it fails with ENOSPC, which stands
  // in for a full disk. Systems without it skip the test.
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
  ForEachCase(cases, [&](const Case& test) {
    std::unique_ptr<WritableFile> file;
    ASSERT_TRUE(testing::CreateAnyFile(Real(), "/dev/full", &file).ok());
    // Held in the buffer: the disk is not asked yet.
    ASSERT_TRUE(file->Append("header\r\n").ok());
    // Both cases expect Op::kWrite: a failure while Close empties the buffer is a failed write,
    // not a failed close.
    const Status expected = Status::Error(err::kDiskWrite, test.op);
    if (test.past_the_buffer) {
      // The buffer already holds the 8 bytes of the header, so kSize more cannot fit. Some bytes
      // must go to the device during this call, and the error has to come back from it.
      EXPECT_EQ(file->Append(std::string(WriteBuffer::kSize, 'x')), expected);
    } else {
      // Only the 8 buffered bytes are pending, so this is the first time the device is written to.
      // A Close that ignored the result of that write would report a list that was never stored.
      EXPECT_EQ(file->Close(), expected);
    }
  });
}

TEST(EnvPosixTest, WrittenBytesArriveUnchangedAndInOrder) {
  std::string large;
  // The pattern repeats after 23 bytes, which does not line up with blocks sized by a power of
  // two, so blocks of such a size written in the wrong order do not compare equal.
  for (std::size_t i = 0; i < 200000; ++i) large.push_back(static_cast<char>('a' + i % 23));
  std::vector<std::string> many;
  // Entries are 9 to 12 bytes long, 106890 bytes in all, so their ends drift against the end of
  // the buffer instead of meeting it at a regular place.
  for (int i = 0; i < 9000; ++i) many.push_back("entry " + std::to_string(i) + "\r\n");
  struct Case {
    const char* what;
    std::vector<std::string> pieces;
  };
  // The string of control bytes is built with its length, 5, because a plain literal would be cut
  // at the zero byte. No byte may be translated or taken as an end of text.
  const std::vector<Case> cases = {
      {"CR LF and control bytes", {"line one\r\n", std::string("\x1a\0\xff\n\r", 5), "@X0B\r\n"}},
      {"a piece larger than the buffer", {"head\r\n", large, "tail\r\n"}},
      {"a piece larger than the buffer first", {large, "tail"}},
      {"many pieces across the buffer's end", many},
      {"nothing", {}},
  };
  ForEachCase(cases, [&](const Case& test) {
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
    // The file is compared only after Close, since bytes may still be in the buffer until then.
    EXPECT_EQ(ReadFile(dir / "NEWFILES.BBS"), expected);
    // A second close does nothing.
    EXPECT_TRUE(file->Close().ok());
  });
}

TEST(EnvPosixTest, CreateReplacesAnExistingFile) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  // The old contents are much longer than the 5 new bytes. Without truncation, 99995 old bytes
  // would remain after them.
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
    // There is no Close: these 9 bytes must reach the file when the pointer goes out of scope at
    // the end of this block.
    ASSERT_TRUE(file->Append("partial\r\n").ok());
  }
  EXPECT_EQ(ReadFile(dir / "NEWFILES.BBS"), "partial\r\n");
}

TEST(EnvPosixTest, ReadsARegularFileInChunks) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  std::string contents;
  // 7 and 256 share no factor, so every run of 256 bytes contains each byte value once, including
  // zero, CR and LF. Any text translation while reading would show.
  for (std::size_t i = 0; i < 100000; ++i) contents.push_back(static_cast<char>(i * 7 % 256));
  WriteFile(dir / "FILES.BBS", contents);
  // 100000 is a multiple of none of these sizes, so the data cannot end on a full chunk. With 7,
  // for instance, 14285 full reads give 99995 bytes and 5 are left.
  for (const std::size_t chunk : {std::size_t{1} << 16, std::size_t{4096}, std::size_t{7}}) {
    SCOPED_TRACE(chunk);
    std::unique_ptr<SequentialFile> file;
    ASSERT_TRUE(testing::OpenByPath(dir / "FILES.BBS", &file).ok());
    std::string read;
    std::vector<char> buffer(chunk);
    for (;;) {
      // Starts at a value other than 0, so a Read that forgets to set it is not mistaken for the
      // end of the file.
      std::size_t got = 99;
      ASSERT_TRUE(file->Read(buffer.data(), buffer.size(), &got).ok());
      ASSERT_LE(got, chunk);
      // The end of the file is a successful read of 0 bytes, not an error.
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

// A description file is read up to the size it had when it was opened:
// what is appended meanwhile is not read, and a file that shrinks ends
// where its data ends.
TEST(EnvPosixTest, ReadsUpToTheSizeAtTheOpen) {
  // The lines are 12 and 13 bytes long, 25 together, so a cut at 12 falls exactly between them.
  const std::string original = "first line\r\nsecond line\r\n";
  struct Case {
    const char* what;
    std::size_t read_before;  // bytes read before the file changes
    std::function<void(const std::string&)> change;
    std::string expected;
  };
  // The stream is closed when the lambda returns, so all the added bytes are in the file before
  // the test reads on.
  const auto append = [](const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << std::string(100000, 'g');
  };
  // Returns a change that cuts the file to the given size. An ASSERT inside it leaves only the
  // lambda, not the test that called it.
  const auto truncate_to = [](off_t size) {
    return [size](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), size), 0); };
  };
  // Bytes already handed out stay read. In the last case 20 bytes are read and the file is then
  // cut to 3; the next read starts past the end and gives nothing, so the result is the first 20
  // bytes. When cut to 12 after 5, 7 more follow.
  const std::vector<Case> cases = {
      {"grows before the first read", 0, append, original},
      {"grows part way", 5, append, original},
      {"grows after the last byte was read", original.size(), append, original},
      {"shrinks part way", 5, truncate_to(12), original.substr(0, 12)},
      {"emptied before the first read", 0, truncate_to(0), ""},
      {"shrinks below what was read", 20, truncate_to(3), original.substr(0, 20)},
  };
  ForEachCase(cases, [&](const Case& test) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    WriteFile(dir / "FILES.BBS", original);
    std::unique_ptr<SequentialFile> file;
    ASSERT_TRUE(testing::OpenByPath(dir / "FILES.BBS", &file).ok());
    std::string read;
    char buffer[7];
    std::size_t got = 0;
    // Reads exactly read_before bytes, the last request being cut to what is left: 20 is asked for
    // as 7, 7 and 6. Reading further would move the point at which the change happens.
    while (read.size() < test.read_before) {
      ASSERT_TRUE(
          file->Read(buffer, std::min(sizeof buffer, test.read_before - read.size()), &got).ok());
      ASSERT_GT(got, 0u);
      read.append(buffer, got);
    }
    test.change(dir / "FILES.BBS");
    // The bound turns a Read that does not come to an end into a failed comparison instead of a
    // hang.
    for (int reads = 0; reads < 100000; ++reads) {
      ASSERT_TRUE(file->Read(buffer, sizeof buffer, &got).ok());
      if (got == 0) break;
      read.append(buffer, got);
    }
    EXPECT_EQ(read, test.expected);
    // The end stays the end.
    ASSERT_TRUE(file->Read(buffer, sizeof buffer, &got).ok());
    EXPECT_EQ(got, 0u);
  });
}

// A write past the file-size limit is a disk write error, for the list and
// for a console redirected to a file; the bytes below the limit are there.
TEST(EnvPosixDeathTest, FileSizeLimitIsADiskWriteError) {
  UseCleanDeathTests();
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  // 30000 bytes are written against this limit of 10000, to the list and to the console, so each
  // file must end up exactly 10000 bytes long.
  constexpr rlim_t kLimit = 10000;
  // Runs in a child process, because a lowered hard limit and a redirected standard output would
  // last for the rest of the tests. Code 0 also requires that the child survives SIGXFSZ, which a
  // write past the limit raises and which ends a process by default. Other codes tell the stage: 9
  // platform start, 2 setup, 3 create, 1 a wrong result.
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

// Returns false for an empty head, so where an empty file is replaced, that decision is not made
// by this function.
bool AcceptsHeader(std::string_view head) { return head.starts_with("LIST"); }

// An existing regular file is emptied only when the test accepts its first
// bytes; any other is left as it was (80). What the name leads to through
// a link is what is tested.
TEST(EnvPosixListFileTest, ReplacesOnlyWhatTheTestAccepts) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  WriteFile(dir / "list", "LIST of yesterday");
  // A separate file for the link, so that replacing "list" first does not alter what the "to-list"
  // case finds.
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
  ForEachCase(
      cases, [](const Case& c) { return c.name; },
      [&](const Case& c) {
        std::unique_ptr<WritableFile> file;
        const Status status = Real().CreateWritableFile(dir / c.name, &AcceptsHeader, &file);
        EXPECT_EQ(status.number(), c.number) << c.name;
        if (status.ok()) {
          ASSERT_TRUE(file->Append("new").ok());
          ASSERT_TRUE(file->Close().ok());
        } else {
          // The path reported is the name that was asked for, even when it is a link and the
          // refused file is its target.
          EXPECT_EQ(status.path(), dir / c.name) << c.name;
          EXPECT_EQ(status.op(), Op::kCreate) << c.name;
        }
        // Reads through the link as well. "new" is shorter than the 17 bytes of the old list, so
        // leftovers of it would show.
        EXPECT_EQ(ReadFile(dir / c.name), c.contents_after) << c.name;
      });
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
  // An unlinked file stays writable through its open descriptor, so writing and closing alone
  // would report success. Only a look at the name can tell that the list is gone.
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
  ForEachCase(
      cases, [](const Case& c) { return c.name; },
      [&](const Case& c) {
        std::unique_ptr<WritableFile> file;
        ASSERT_TRUE(Real().CreateWritableFile(dir / c.name, &AcceptsHeader, &file).ok()) << c.name;
        ASSERT_TRUE(file->Append("header").ok());
        if (c.replaced) {
          // Removing the name first makes the next line create a different file. The old one is
          // still held open, so its inode cannot be reused and the two identities differ.
          ASSERT_EQ(::unlink((dir / c.name).c_str()), 0);
          WriteFile(dir / c.name, "another file");
        }
        const Status closed = file->Close();
        EXPECT_EQ(closed.number(), c.number) << c.name;
        if (!closed.ok()) {
          EXPECT_EQ(closed.path(), dir / c.name) << c.name;
        }
      });
}

// An existing Name the run may write but not read cannot be told to be a
// list: it is left as it is (80), never opened as refused (5); and an
// empty one is told by a read too.
TEST(EnvPosixListFileTest, ANameThatCannotBeReadIsNotReplaced) {
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  // Leaves the directory open to all, so that only the permissions of the files themselves can
  // cause the refusal.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  WriteFile(dir / "text", "A sysop's text");
  WriteFile(dir / "empty", "");
  ASSERT_EQ(::chmod((dir / "text").c_str(), 0222), 0);
  ASSERT_EQ(::chmod((dir / "empty").c_str(), 0222), 0);
  for (const char* name : {"text", "empty"}) {
    const std::optional<Status> created = AsUnprivilegedUser([&dir, name]() -> Status {
      std::unique_ptr<WritableFile> file;
      VX_RETURN_IF_ERROR(Real().CreateWritableFile(dir / name, &AcceptsHeader, &file));
      // If the create wrongly succeeds, the status of Close is returned instead, and the
      // comparison with kFileExists below fails.
      return file->Close();
    });
    ASSERT_TRUE(created.has_value()) << name;
    EXPECT_EQ(*created, Status::Error(err::kFileExists, Op::kCreate)) << name;
  }
  // Gives the read permission back, without which an owner other than root could not check the
  // contents.
  ASSERT_EQ(::chmod((dir / "text").c_str(), 0644), 0);
  EXPECT_EQ(ReadFile(dir / "text"), "A sysop's text");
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
  // Set before the file is opened, so that 100 nanoseconds belongs to the time the open file is
  // compared with. The change later sets 200 in the same second. UTIME_OMIT leaves the access time
  // alone.
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "nanoseconds").c_str(), before, 0), 0);
  struct Case {
    const char* name;
    void (*change)(const std::string& path);
    bool changed;
  };
  // "grows" goes from 10 to 19 bytes; "touched" and "nanoseconds" keep size and contents, so only
  // the modification time can give them away.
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
  ForEachCase(
      cases, [](const Case& c) { return c.name; },
      [&](const Case& c) {
        std::unique_ptr<SequentialFile> file;
        ASSERT_TRUE(testing::OpenByPath(dir / c.name, &file).ok());
        char buffer[4];
        std::size_t got = 0;
        ASSERT_TRUE(file->Read(buffer, sizeof buffer, &got).ok());
        c.change(dir / c.name);
        // Starts as the opposite of the expected answer, so a Changed that leaves it unset fails
        // the test.
        bool changed = !c.changed;
        ASSERT_TRUE(file->Changed(&changed).ok());
        EXPECT_EQ(changed, c.changed) << c.name;
        ASSERT_TRUE(file->Close().ok());
      });
}

}  // namespace
}  // namespace veldrix

#endif  // _WIN32
