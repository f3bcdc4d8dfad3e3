/*
 * Folds errno values into the smaller set of run-time error numbers with one switch, where the
 * operation matters only for EIO and the directory flag only for ENOENT.
 */
#include "platform/posix_error.h"

#include <errno.h>

namespace veldrix {

int PosixErrorNumber(int error, Op op, bool directory_exists) {
  switch (error) {
    case ENOENT:
      return directory_exists ? err::kFileNotFound : err::kPathNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return err::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return err::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
      return err::kAccessDenied;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    case EFBIG:
      return err::kDiskWrite;
    case EROFS:
      return err::kWriteProtected;
    case EPIPE:
      return err::kDeviceWrite;
    case ENOMEM:
      return err::kHeapOverflow;
    case EIO:
      // Opening a file or directory and reading it read the disk.
      return op == Op::kRead || op == Op::kOpen ? err::kDeviceRead : err::kDeviceWrite;
    // EINTR and EAGAIN have no case and land here, so a write given up during a pending break
    // yields kHardware.
    default:
      return err::kHardware;
  }
}

}  // namespace veldrix
