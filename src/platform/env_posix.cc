// The platform on POSIX systems: the console and the Env, over the break
// (posix_break), files (posix_files), listings (posix_listing), the stack
// (posix_stack) and the system calls they share (posix_calls).
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/env.h"
#include "platform/local_date.h"
#include "platform/posix_break.h"
#include "platform/posix_calls.h"
#include "platform/posix_files.h"
#include "platform/posix_listing.h"
#include "platform/posix_stack.h"

namespace veldrix {
namespace {

using posix::g_break_pending;
using posix::HoldOffTerminalStops;
using posix::IdOf;
using posix::WriteAll;

class PosixConsoleDevice final : public ConsoleDevice {
 public:
  PosixConsoleDevice() : terminal_(::isatty(STDOUT_FILENO) == 1) {
    struct stat st;
    if (::fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode)) id_ = IdOf(st);
  }
  Status Write(std::string_view data) override {
    return WriteAll(STDOUT_FILENO, data, Op::kConsole);
  }
  bool IsTerminal() const override { return terminal_; }
  // Called as a break takes effect. The keys typed ahead belong to the
  // program only while it is the terminal's foreground job; a background
  // run leaves them to the job that has the terminal.
  void DiscardPendingInput() override {
    HoldOffTerminalStops();
    if (::isatty(STDIN_FILENO) != 1) return;
    if (::tcgetpgrp(STDIN_FILENO) != ::getpgrp()) return;
    ::tcflush(STDIN_FILENO, TCIFLUSH);
  }
  FileId Id() const override { return id_; }

 private:
  bool terminal_;
  FileId id_;
};

class PosixEnv final : public Env {
 public:
  char PathSeparator() const override { return '/'; }
  ConsoleDevice& StandardOutput() override { return console_; }
  void WriteStandardError(std::string_view text) override {
    (void)WriteAll(STDERR_FILENO, text, Op::kConsole);
  }
  std::string_view ErrorText(int code, char* buffer, std::size_t size) override {
    const std::string_view text = std::strerror(code);
    const std::size_t n = std::min(text.size(), size);
    std::copy_n(text.begin(), n, buffer);
    return std::string_view(buffer, n);
  }
  const BreakFlag& CtrlBreak() const override { return g_break_pending; }

  int64_t Now() override { return static_cast<int64_t>(::time(nullptr)); }

  CivilDate LocalDate(int64_t time, int64_t* next_day) override {
    return LocalDateOf<time_t>(
        time, next_day,
        [](time_t t, struct tm* local) { return ::localtime_r(&t, local) != nullptr; },
        [](struct tm* local) { return ::mktime(local); });
  }

  Status CreateWritableFile(std::string_view path, Replaceable* replaceable,
                            std::unique_ptr<WritableFile>* out) override {
    return posix::CreateWritable(path, replaceable, out);
  }
  Status OpenDirectory(std::string_view path, std::unique_ptr<Directory>* out) override {
    return posix::OpenListing(path, out);
  }

 private:
  PosixConsoleDevice console_;
};

}  // namespace

Status StartPlatform() {
  VX_RETURN_IF_ERROR(posix::ReserveStack());
  ::tzset();
  posix::InstallBreakHandler();
  // A closed pipe on standard output is reported by the write itself, and
  // a write past the file-size limit (`ulimit -f`) fails with EFBIG, a
  // disk write error, instead of ending the program.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  return Status::Ok();
}

Env& Env::Default() {
  static PosixEnv env;
  return env;
}

}  // namespace veldrix
