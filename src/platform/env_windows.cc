// The platform on Windows (Win32, the wide interfaces): the Env, over the
// break (windows_break), the console (windows_console), files
// (windows_files), listings (windows_listing) and the calls they share
// (windows_calls). Paths are UTF-8 (WTF-8, see wtf8.h) inside the program
// and become UTF-16 only at the call. Path and Name, as given, are read the
// usual way (in the long-path form where they are long); the entries of a
// folder are opened relative to the folder's handle, by the names as
// listed.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string_view>

#include "platform/env.h"
#include "platform/local_date.h"
#include "platform/windows_api.h"
#include "platform/windows_break.h"
#include "platform/windows_calls.h"
#include "platform/windows_console.h"
#include "platform/windows_error.h"
#include "platform/windows_files.h"
#include "platform/windows_listing.h"

namespace veldrix {
namespace {

using windows::g_break_pending;
using windows::WindowsConsoleDevice;
using windows::WriteAll;

class WindowsEnv final : public Env {
 public:
  char PathSeparator() const override { return '\\'; }
  ConsoleDevice& StandardOutput() override { return console_; }
  // The bytes as they stand: the warnings' paths are UTF-8.
  void WriteStandardError(std::string_view text) override {
    const HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
      (void)WriteAll(handle, text, Op::kConsole);
    }
  }
  // The system's message in its own language, one line of UTF-8; "error
  // NNN" for a code it has no message for.
  std::string_view ErrorText(int code, char* buffer, std::size_t size) override {
    const auto error = static_cast<DWORD>(code);
    wchar_t message[512];
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, error, 0, message, 512, nullptr);
    return WindowsMessageLine(std::wstring_view(message, n), error, buffer, size);
  }
  const BreakFlag& CtrlBreak() const override { return g_break_pending; }

  int64_t Now() override { return static_cast<int64_t>(::_time64(nullptr)); }

  CivilDate LocalDate(int64_t time, int64_t* next_day) override {
    return LocalDateOf<__time64_t>(
        time, next_day,
        [](__time64_t t, struct tm* local) { return ::_localtime64_s(local, &t) == 0; },
        [](struct tm* local) { return ::_mktime64(local); });
  }

  Status CreateWritableFile(std::string_view path, Replaceable* replaceable,
                            std::unique_ptr<WritableFile>* out) override {
    return windows::CreateWritable(path, replaceable, out);
  }
  Status OpenDirectory(std::string_view path, std::unique_ptr<Directory>* out) override {
    return windows::OpenListing(path, out);
  }

 private:
  WindowsConsoleDevice console_;
};

}  // namespace

Status StartPlatform() {
  windows::InstallBreakHandler();
  return Status::Ok();
}

Env& Env::Default() {
  static WindowsEnv env;
  return env;
}

}  // namespace veldrix
