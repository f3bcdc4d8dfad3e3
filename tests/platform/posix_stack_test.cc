// The real platform on POSIX systems: memory and the stack a run cannot have
// (posix_stack, base/memory.h).
#ifndef _WIN32

#include "platform/posix_test.h"

namespace veldrix {
namespace {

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

}  // namespace
}  // namespace veldrix

#endif  // _WIN32
