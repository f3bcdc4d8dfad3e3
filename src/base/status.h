// Results of operations as values, from the platform up to the driver.
//
// A failed file or console operation carries the error number the run-time
// stop reports (2, 3, 5, 101, 150, 160 ...), the kind of operation that
// failed, the system's own code for the failure (errno, or a Win32 error
// code) and the path the operation was on. The place printed in "Runtime
// error NNN at 0000:OOOO." is taken from the kind; the line before it
// that says what failed, from the kind, the path and the system's code. A
// pending Ctrl-Break travels the same way as number 255.
#pragma once

#include <cstdint>
#include <string_view>

namespace veldrix {

/// The kind of operation that failed; its value is the offset shown in the
/// run-time error message.
enum class Op : uint8_t {
  kNone = 0x0000,
  kCreate = 0x0010,
  kOpen = 0x0020,
  kRead = 0x0030,
  kWrite = 0x0040,
  kClose = 0x0050,
  kConsole = 0x0060,
};

/// What a failed operation was on, named in words where its path could
/// not be kept.
enum class Subject : uint8_t {
  kUnknown = 0,
  kListFile,         // "the list file"
  kDescriptionFile,  // "a description file"
  kDirectory,        // a directory searched: the listing of a directory
};

/// Error numbers in their DOS meaning.
namespace err {
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
/// An existing Name that is not a list, left untouched.
inline constexpr int kFileExists = 80;
inline constexpr int kDiskWrite = 101;
inline constexpr int kWriteProtected = 150;
inline constexpr int kDeviceWrite = 160;
inline constexpr int kDeviceRead = 161;
inline constexpr int kHardware = 162;
/// Memory the program asked for that it could not get.
inline constexpr int kHeapOverflow = 203;
inline constexpr int kBreak = 255;
}  // namespace err

/// A Status is a plain value: each copy of a failure owns its own copy of
/// the path (only failures have one, so copying a success costs no more
/// than its 16 bytes), and copies on different threads share nothing.
class [[nodiscard]] Status {
 public:
  constexpr Status() = default;
  static constexpr Status Ok() { return Status(); }
  /// A failure numbered `number` of an operation of kind `op`;
  /// `system_code` is the system's own code for it (errno, a Win32 error
  /// code), 0 when there is none.
  static constexpr Status Error(int number, Op op, int system_code = 0) {
    return Status(number, op, system_code);
  }
  /// Memory the program asked for and could not get, for an operation of
  /// kind `op`: the stop 203 (base/memory.h).
  static constexpr Status OutOfMemory(Op op = Op::kNone) {
    return Status(err::kHeapOverflow, op, 0);
  }
  /// Ctrl-Break was acted on: "^C" is already on the console.
  static constexpr Status Break() { return Status(err::kBreak, Op::kConsole, 0); }

  /// A copy of a failure copies its path; should that find no memory, the
  /// copy goes on without it.
  Status(const Status& other)
      : number_(other.number_),
        op_(other.op_),
        subject_(other.subject_),
        system_code_(other.system_code_),
        path_(other.number_ == 0 || other.path_ == nullptr ? nullptr : CopyOf(*other.path_)) {}
  constexpr Status(Status&& other) noexcept
      : number_(other.number_),
        op_(other.op_),
        subject_(other.subject_),
        system_code_(other.system_code_),
        path_(other.path_) {
    other.path_ = nullptr;
  }
  Status& operator=(const Status& other) {
    if (this != &other) *this = Status(other);
    return *this;
  }
  constexpr Status& operator=(Status&& other) noexcept {
    if (this == &other) return *this;
    if (number_ != 0 && path_ != nullptr) Free(path_);
    number_ = other.number_;
    op_ = other.op_;
    subject_ = other.subject_;
    system_code_ = other.system_code_;
    path_ = other.path_;
    other.path_ = nullptr;
    return *this;
  }
  // Only a failure has a path: a test the compiler drops after ok().
  constexpr ~Status() {
    if (number_ != 0 && path_ != nullptr) Free(path_);
  }

  constexpr bool ok() const { return number_ == 0; }
  constexpr bool is_break() const { return number_ == err::kBreak; }
  /// The error number, 0 when ok; also the program's exit code.
  constexpr int number() const { return number_; }
  constexpr Op op() const { return op_; }
  /// The system's own code for the failure; 0 when there is none.
  constexpr int system_code() const { return system_code_; }
  /// The operation was the listing of a directory (its open, its reading,
  /// a look at one of its entries).
  constexpr bool listing() const { return subject_ == Subject::kDirectory; }
  /// What the failed operation was on; kUnknown when it was not told.
  constexpr Subject subject() const { return subject_; }
  /// The path the failed operation was on; empty when it is not known.
  std::string_view path() const;

  /// This failure, on `path` (a copy is kept), unless it has a path
  /// already or is no failure of a file (ok, a break, a console write).
  /// Should even the copy find no memory, the failure goes on without it.
  Status At(std::string_view path) const&;
  Status At(std::string_view path) &&;
  /// This failure, as one of the listing of a directory.
  Status Listing() && {
    if (!ok()) subject_ = Subject::kDirectory;
    return static_cast<Status&&>(*this);
  }
  /// This failure, on `subject`, unless it was told what it is on already
  /// or is no failure of a file (as for At).
  Status About(Subject subject) && {
    if (!ok() && !is_break() && op_ != Op::kConsole && subject_ == Subject::kUnknown) {
      subject_ = subject;
    }
    return static_cast<Status&&>(*this);
  }

 private:
  struct Path;

  constexpr Status(int number, Op op, int system_code)
      : number_(static_cast<int16_t>(number)), op_(op), system_code_(system_code) {}
  /// A path of its own with the bytes of `path`; null when there is no
  /// memory for it.
  static Path* CopyOf(std::string_view path);
  static Path* CopyOf(const Path& path);
  static void Free(Path* path);

  // Sixteen bytes in all: a Status is returned by every call of the run.
  int16_t number_ = 0;  // at most 255
  Op op_ = Op::kNone;
  Subject subject_ = Subject::kUnknown;
  int32_t system_code_ = 0;
  /// This failure's own path; null for most, and always for a success.
  Path* path_ = nullptr;
};

}  // namespace veldrix

#define VX_RETURN_IF_ERROR(expr)             \
  do {                                       \
    ::veldrix::Status vx_status_ = (expr);   \
    if (!vx_status_.ok()) return vx_status_; \
  } while (0)
