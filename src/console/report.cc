#include "console/report.h"

#include <cstddef>
#include <string_view>

#include "text/text_helpers.h"

namespace veldrix {
namespace {

/// The line that says what failed for a stop for memory (203).
constexpr std::string_view kOutOfMemoryLine = "veldrix: out of memory\n";

/// Room for the line of a run-time stop.
constexpr std::size_t kRuntimeErrorLineSize = 32;

/// The line of the run-time stop for `status` (an error number of at most
/// three digits): "Runtime error NNN at 0000:OOOO." and a line end, written
/// into `buffer`.
std::string_view RuntimeErrorLine(const Status& status, char (&buffer)[kRuntimeErrorLineSize]) {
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

/// What an operation of kind `op` is called in the line of a stop.
std::string_view OperationName(const Status& status) {
  // Tested before the operation, so a failed listing gets these words whatever kind its status
  // carries.
  if (status.listing()) return "list directory";
  switch (status.op()) {
    case Op::kCreate:
      return "create";
    case Op::kOpen:
      return "open";
    case Op::kRead:
      return "read";
    case Op::kWrite:
      return "write";
    case Op::kClose:
      return "close";
    case Op::kConsole:
    case Op::kNone:
      break;
  }
  return {};
}

/// The meaning of an error number, for a failure the system gave no
/// code of its own for.
std::string_view Meaning(int number) {
  switch (number) {
    case err::kFileNotFound:
      return "file not found";
    case err::kPathNotFound:
      return "path not found";
    case err::kTooManyOpenFiles:
      return "too many open files";
    case err::kAccessDenied:
      return "access denied";
    case err::kDiskWrite:
      return "disk write error";
    case err::kWriteProtected:
      return "disk is write-protected";
    case err::kDeviceWrite:
      return "device write fault";
    case err::kDeviceRead:
      return "device read fault";
    default:
      return "hardware failure";
  }
}

/// What a failure whose path could not be kept was on, in words.
std::string_view SubjectWords(Subject subject) {
  switch (subject) {
    case Subject::kListFile:
      return "the list file";
    case Subject::kDescriptionFile:
      return "a description file";
    case Subject::kDirectory:
      return "a directory";
    case Subject::kUnknown:
      break;
  }
  return {};
}

}  // namespace

void Report::AddByte(char c) {
  if (used_ == sizeof line_) Send();
  line_[used_++] = c;
}

void Report::Add(std::string_view text, bool outside) {
  if (outside) {
    PutOutside(text);
    return;
  }
  for (const char c : text) AddByte(c);
}

void Report::PutOutside(std::string_view text) {
  ShowOutside(text, [this](char c) { AddByte(c); });
}

void Report::Send() {
  if (used_ > 0) env_.WriteStandardError(std::string_view(line_, used_));
  used_ = 0;
}

void Report::Warn(std::string_view what, std::string_view text) {
  ++counts_.total;
  Put("Warning: ");
  Put(what);
  PutOutside(text);
  Put("\n");
  Send();
}

void Report::OptionReadAs(std::string_view word, char letter, int16_t kept) {
  ++counts_.options;
  ++counts_.total;
  Put("Warning: option ");
  PutOutside(word);
  Put(" is read as ");
  Put(std::string_view(&letter, 1));
  char number[kMaxNumberLength];
  Put(std::string_view(number, static_cast<std::size_t>(WriteDecimal(kept, number) - number)));
  Put("\n");
  Send();
}

void Report::Stop(const Status& status) {
  if (status.number() == err::kHeapOverflow) {
    Put(kOutOfMemoryLine);
  } else if (status.number() == err::kFileExists) {
    Put("veldrix: ");
    if (status.path().empty()) {
      Put(SubjectWords(Subject::kListFile));
    } else {
      PutOutside(status.path());
    }
    Put(" exists and is not a list; not replaced\n");
  } else {
    Put("veldrix: cannot ");
    if (status.op() == Op::kConsole) {
      Put("write standard output");
    } else if (!status.path().empty()) {
      Put(OperationName(status));
      Put(" ");
      PutOutside(status.path());
    } else if (const std::string_view words = SubjectWords(status.subject()); !words.empty()) {
      // The path could not be kept: the line names what failed in words.
      Put(status.listing() ? "list" : OperationName(status));
      Put(" ");
      Put(words);
    } else {
      Put(OperationName(status));
    }
    Put(": ");
    char text[256];
    const std::string_view reason = status.system_code() != 0
                                        ? env_.ErrorText(status.system_code(), text, sizeof text)
                                        : std::string_view();
    PutOutside(reason.empty() ? Meaning(status.number()) : reason);
    Put("\n");
  }
  Send();
  char runtime[kRuntimeErrorLineSize];
  Put(RuntimeErrorLine(status, runtime));
  Send();
}

}  // namespace veldrix
