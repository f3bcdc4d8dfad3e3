// The error numbers of the run-time stop for the operating systems' error
// codes, row by row.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/status.h"
#include "platform/windows_error.h"

#ifndef _WIN32
#include <errno.h>

#include "platform/posix_error.h"
#endif

namespace veldrix {
namespace {

constexpr Op kEveryOp[] = {Op::kCreate, Op::kOpen, Op::kRead, Op::kWrite, Op::kClose, Op::kConsole};

#ifndef _WIN32
TEST(PosixErrorTest, EveryRowOfTheTable) {
  struct Row {
    const char* what;
    std::vector<int> errors;
    std::vector<Op> ops;  // empty: every kind of operation
    int number;
  };
  const std::vector<Row> table = {
      {"too many open files", {EMFILE, ENFILE}, {}, 4},
      {"path not found", {ENOTDIR, ENAMETOOLONG, ELOOP}, {}, 3},
      {"access denied", {EACCES, EPERM, EISDIR, ETXTBSY, EBUSY}, {}, 5},
#ifdef EDQUOT
      {"disk write error", {ENOSPC, EDQUOT, EFBIG}, {}, 101},
#else
      {"disk write error", {ENOSPC, EFBIG}, {}, 101},
#endif
      {"disk is write-protected", {EROFS}, {}, 150},
      {"a closed pipe", {EPIPE}, {}, 160},
      {"device write fault", {EIO}, {Op::kCreate, Op::kWrite, Op::kClose, Op::kConsole}, 160},
      {"device read fault", {EIO}, {Op::kRead, Op::kOpen}, 161},
      {"out of memory", {ENOMEM}, {}, 203},
      {"anything else", {EINVAL, EINTR, EBADF, EAGAIN, EXDEV}, {}, 162},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.what);
    const std::vector<Op> ops =
        row.ops.empty() ? std::vector<Op>(std::begin(kEveryOp), std::end(kEveryOp)) : row.ops;
    for (int error : row.errors) {
      for (Op op : ops) {
        for (bool directory_exists : {true, false}) {
          EXPECT_EQ(PosixErrorNumber(error, op, directory_exists), row.number)
              << "errno " << error << ", op " << static_cast<int>(op);
        }
      }
    }
  }
  // ENOENT: the file is missing (2) or already its directory (3).
  for (Op op : kEveryOp) {
    EXPECT_EQ(PosixErrorNumber(ENOENT, op, true), 2);
    EXPECT_EQ(PosixErrorNumber(ENOENT, op, false), 3);
  }
}
#endif

TEST(WindowsErrorTest, EveryCodeTheMappingNames) {
  struct Row {
    const char* what;
    std::vector<uint32_t> codes;
    int reading;  // for a read or an open
    int writing;  // for every other kind of operation
  };
  const std::vector<Row> table = {
      {"file not found", {win32::kFileNotFound}, 2, 2},
      {"path not found",
       {win32::kPathNotFound, win32::kInvalidDrive, win32::kBadPathname, win32::kInvalidName,
        win32::kFilenameExcedRange, win32::kDirectory, win32::kBadNetpath, win32::kBadNetName,
        win32::kCantResolveFilename},
       3,
       3},
      {"too many open files", {win32::kTooManyOpenFiles}, 4, 4},
      {"access denied",
       {win32::kAccessDenied, win32::kSharingViolation, win32::kLockViolation},
       5,
       5},
      {"disk write error",
       {win32::kDiskFull, win32::kHandleDiskFull, win32::kDiskQuotaExceeded, win32::kFileTooLarge},
       101,
       101},
      {"disk is write-protected", {win32::kWriteProtect}, 150, 150},
      {"heap overflow", {win32::kNotEnoughMemory, win32::kOutOfMemory}, 203, 203},
      {"faults of writing", {win32::kBrokenPipe, win32::kNoData, win32::kWriteFault}, 162, 160},
      {"faults of reading", {win32::kReadFault, win32::kCrc, win32::kSectorNotFound}, 161, 162},
      {"device faults", {win32::kIoDevice, win32::kNotReady, win32::kGenFailure}, 161, 160},
      {"anything else",
       {win32::kNoMoreFiles, win32::kHandleEof, win32::kOperationAborted, 87, 999999},
       162,
       162},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.what);
    for (uint32_t code : row.codes) {
      for (Op op : kEveryOp) {
        const bool reading = op == Op::kRead || op == Op::kOpen;
        EXPECT_EQ(WindowsErrorNumber(code, op), reading ? row.reading : row.writing)
            << "code " << code << ", op " << static_cast<int>(op);
      }
    }
  }
}

}  // namespace
}  // namespace veldrix
