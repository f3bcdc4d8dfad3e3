// The error numbers of the run-time stop for the operating systems' error
// codes, row by row.
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/status.h"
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

// The codes are the numbers of winerror.h, written out: a constant off by
// one in the mapping fails here (the Windows build checks the constants
// against the header).
TEST(WindowsErrorTest, EveryCodeTheMappingNames) {
  struct Row {
    const char* what;
    std::vector<uint32_t> codes;
    int reading;  // for a read or an open
    int writing;  // for every other kind of operation
  };
  const std::vector<Row> table = {
      {"file not found", {2}, 2, 2},
      // PATH_NOT_FOUND, INVALID_DRIVE, BAD_PATHNAME, INVALID_NAME,
      // FILENAME_EXCED_RANGE, DIRECTORY, BAD_NETPATH, BAD_NET_NAME,
      // CANT_RESOLVE_FILENAME
      {"path not found", {3, 15, 161, 123, 206, 267, 53, 67, 1921}, 3, 3},
      {"too many open files", {4}, 4, 4},
      // ACCESS_DENIED, SHARING_VIOLATION, LOCK_VIOLATION
      {"access denied", {5, 32, 33}, 5, 5},
      // DISK_FULL, HANDLE_DISK_FULL, DISK_QUOTA_EXCEEDED, FILE_TOO_LARGE
      {"disk write error", {112, 39, 1295, 223}, 101, 101},
      {"disk is write-protected", {19}, 150, 150},
      // BROKEN_PIPE, NO_DATA, WRITE_FAULT
      {"faults of writing", {109, 232, 29}, 162, 160},
      // READ_FAULT, CRC, SECTOR_NOT_FOUND
      {"faults of reading", {30, 23, 27}, 161, 162},
      // IO_DEVICE, NOT_READY, GEN_FAILURE
      {"device faults", {1117, 21, 31}, 161, 160},
      // NOT_ENOUGH_MEMORY, OUTOFMEMORY
      {"heap overflow", {8, 14}, 203, 203},
      // NO_MORE_FILES, HANDLE_EOF, OPERATION_ABORTED, INVALID_PARAMETER, and
      // the codes next to those mapped
      {"anything else", {18, 38, 995, 87, 1, 6, 7, 9, 13, 222, 224, 1294, 999999}, 162, 162},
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

TEST(WindowsErrorTest, LinksWhoseTargetCannotBeLookedAt) {
  // Gone, a loop, refused, a drive without its disc, a kind not followed:
  // FILE_NOT_FOUND, PATH_NOT_FOUND, INVALID_DRIVE, BAD_NETPATH,
  // BAD_NET_NAME, INVALID_NAME, DIRECTORY, CANT_RESOLVE_FILENAME,
  // ACCESS_DENIED, SHARING_VIOLATION, NOT_READY, CANT_ACCESS_FILE.
  for (uint32_t code : {2u, 3u, 15u, 53u, 67u, 123u, 267u, 1921u, 5u, 32u, 21u, 1920u}) {
    EXPECT_TRUE(WindowsLinkUnfollowed(code)) << "code " << code;
  }
  // A device fault, memory, anything else: a stop. IO_DEVICE, CRC,
  // READ_FAULT, GEN_FAILURE, NOT_ENOUGH_MEMORY, OUTOFMEMORY,
  // TOO_MANY_OPEN_FILES, INVALID_PARAMETER, OPERATION_ABORTED.
  for (uint32_t code : {1117u, 23u, 30u, 31u, 8u, 14u, 4u, 87u, 995u}) {
    EXPECT_FALSE(WindowsLinkUnfollowed(code)) << "code " << code;
  }
}

TEST(WindowsErrorTest, TheSystemsMessageAsOneLine) {
  struct Row {
    std::u16string_view message;  // as FormatMessageW gives it
    std::string_view line;
  };
  const Row table[] = {
      {u"The system cannot find the file specified.\r\n",
       "The system cannot find the file specified"},
      {u"Access is denied. \r\n", "Access is denied"},
      {u"The process cannot access the file\r\nbecause it is being used.\r\n",
       "The process cannot access the file because it is being used"},
      {u"  Zugriff verweigert.\r\n", "Zugriff verweigert"},
      {u"\u0414\u043e\u0441\u0442\u0443\u043f.\r\n",
       "\xd0\x94\xd0\xbe\xd1\x81\xd1\x82\xd1\x83\xd0\xbf"},
      {u"", "error 1234"},
      {u" \r\n", "error 1234"},
  };
  for (const Row& row : table) {
    char buffer[256];
    EXPECT_EQ(WindowsMessageLine(row.message, 1234, buffer, sizeof buffer), row.line);
  }
}

TEST(WindowsErrorTest, AShortBufferHoldsWholeCharactersOnly) {
  char buffer[8];
  // "Доступ" takes two bytes a letter: three fit in seven bytes, no half of
  // the fourth.
  EXPECT_EQ(WindowsMessageLine(std::u16string_view(u"\u0414\u043e\u0441\u0442\u0443\u043f"), 5,
                               buffer, 7),
            "\xd0\x94\xd0\xbe\xd1\x81");
  EXPECT_EQ(WindowsMessageLine(std::u16string_view(u"Access is denied."), 5, buffer, 8),
            "Access i");
  EXPECT_EQ(WindowsCodeText(4294967295u, buffer, sizeof buffer), "error 42");
  char room[32];
  EXPECT_EQ(WindowsCodeText(4294967295u, room, sizeof room), "error 4294967295");
  EXPECT_EQ(WindowsCodeText(0, room, sizeof room), "error 0");
}

}  // namespace
}  // namespace veldrix
