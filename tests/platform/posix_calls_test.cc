// The real platform on POSIX systems: the calls every platform file makes,
// on closed streams and pipes (posix_calls).
#ifndef _WIN32

#include "platform/posix_test.h"

namespace veldrix {
namespace {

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

}  // namespace
}  // namespace veldrix

#endif  // _WIN32
