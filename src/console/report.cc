#include "console/report.h"

#include "text/text_helpers.h"

namespace veldrix {
namespace {

/// What an operation of kind `op` is called in the line of a stop.
std::string_view OperationName(const Status& status) {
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

}  // namespace

void Report::Add(std::string_view text, bool outside) {
  for (const char c : text) {
    if (used_ == sizeof line_) Send();
    const auto byte = static_cast<unsigned char>(c);
    line_[used_++] = outside && (byte < 0x20 || byte == 0x7F) ? '?' : c;
  }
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
    PutOutside(status.path());
    Put(" exists and is not a list; not replaced\n");
  } else {
    Put("veldrix: cannot ");
    if (status.op() == Op::kConsole) {
      Put("write standard output");
    } else {
      Put(OperationName(status));
      if (!status.path().empty()) {
        Put(" ");
        PutOutside(status.path());
      }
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
