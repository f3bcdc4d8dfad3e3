// Results of operations as values, from the platform up to the driver.
//
// A failed file or console operation carries the error number the run-time
// stop reports (2, 3, 5, 101, 150, 160 ...) and the kind of operation that
// failed; the place printed in "Runtime error NNN at 0000:OOOO." is taken
// from that kind. A pending Ctrl-Break travels the same way as number 255.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace veldrix {

/// The kind of operation that failed; its value is the offset shown in the
/// run-time error message.
enum class Op : uint16_t {
  kNone = 0x0000,
  kCreate = 0x0010,
  kOpen = 0x0020,
  kRead = 0x0030,
  kWrite = 0x0040,
  kClose = 0x0050,
  kConsole = 0x0060,
};

/// Error numbers in their DOS meaning.
namespace err {
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kDiskWrite = 101;
inline constexpr int kWriteProtected = 150;
inline constexpr int kDeviceWrite = 160;
inline constexpr int kDeviceRead = 161;
inline constexpr int kHardware = 162;
/// Memory the program asked for that it could not get.
inline constexpr int kHeapOverflow = 203;
inline constexpr int kBreak = 255;
}  // namespace err

class [[nodiscard]] Status {
 public:
  constexpr Status() = default;
  static constexpr Status Ok() { return Status(); }
  static constexpr Status Error(int number, Op op) { return Status(number, op); }
  /// Ctrl-Break was acted on: "^C" is already on the console.
  static constexpr Status Break() { return Status(err::kBreak, Op::kConsole); }

  constexpr bool ok() const { return number_ == 0; }
  constexpr bool is_break() const { return number_ == err::kBreak; }
  /// The error number, 0 when ok; also the program's exit code.
  constexpr int number() const { return number_; }
  constexpr Op op() const { return op_; }

  friend constexpr bool operator==(const Status&, const Status&) = default;

 private:
  constexpr Status(int number, Op op) : number_(number), op_(op) {}
  int number_ = 0;
  Op op_ = Op::kNone;
};

/// Room for the line of a run-time stop.
inline constexpr std::size_t kRuntimeErrorLineSize = 32;

/// The line of the run-time stop for `status` (an error number of at most
/// three digits): "Runtime error NNN at 0000:OOOO." and a line end, written
/// into `buffer`. The one place that lays out the message, for the driver
/// and for the stops made before the driver runs.
constexpr std::string_view RuntimeErrorLine(const Status& status,
                                            char (&buffer)[kRuntimeErrorLineSize]) {
  constexpr std::string_view kStart = "Runtime error ";
  constexpr std::string_view kPlace = " at 0000:";
  constexpr char kHex[] = "0123456789ABCDEF";
  char* p = buffer;
  for (const char c : kStart) *p++ = c;
  const int number = status.number();
  *p++ = static_cast<char>('0' + number / 100 % 10);
  *p++ = static_cast<char>('0' + number / 10 % 10);
  *p++ = static_cast<char>('0' + number % 10);
  for (const char c : kPlace) *p++ = c;
  const auto place = static_cast<unsigned>(status.op());
  for (int shift = 12; shift >= 0; shift -= 4) *p++ = kHex[(place >> shift) & 0xFu];
  *p++ = '.';
  *p++ = '\n';
  return std::string_view(buffer, static_cast<std::size_t>(p - buffer));
}

}  // namespace veldrix

#define VX_RETURN_IF_ERROR(expr)             \
  do {                                       \
    ::veldrix::Status vx_status_ = (expr);   \
    if (!vx_status_.ok()) return vx_status_; \
  } while (0)
