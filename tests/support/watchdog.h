// A watchdog for the test programs: each case (a test, a replayed input)
// takes milliseconds, and one that runs past its limit has hung (a read
// loop that never ends, a lock never taken). The watchdog then names it on
// standard error and ends the process at once, so that a hang fails the
// suite in seconds and says where, instead of waiting for CTest's timeout
// one test after another.
//
// It is an alarm (SIGALRM), not a thread: a second thread would take the
// signals that tests send to the process, and the emulator does not fork
// a process with threads soundly. No test uses the alarm itself, and a
// child the test forks does not inherit it.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace veldrix::testing {

/// The limit of one case: `seconds`, or VELDRIX_TEST_CASE_SECONDS when
/// set; three times that under AddressSanitizer, and ten times under an
/// emulator (VELDRIX_TEST_EMULATOR, support/emulator.h).
inline unsigned CaseSeconds(unsigned seconds) {
  if (const char* set = std::getenv("VELDRIX_TEST_CASE_SECONDS"); set != nullptr) {
    const int value = std::atoi(set);
    if (value > 0) seconds = static_cast<unsigned>(value);
  }
#if defined(__SANITIZE_ADDRESS__)
  seconds *= 3;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  seconds *= 3;
#endif
#endif
  if (const char* emulator = std::getenv("VELDRIX_TEST_EMULATOR");
      emulator != nullptr && *emulator != '\0') {
    seconds *= 10;
  }
  return seconds;
}

class Watchdog {
 public:
  explicit Watchdog(unsigned seconds) : seconds_(seconds) {
    struct sigaction action {};
    action.sa_handler = &Watchdog::Bark;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGALRM, &action, nullptr);
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  ~Watchdog() { Stop(); }

  /// The case `name` starts: its clock runs from now.
  void Start(std::string_view name) {
    ::alarm(0);
    Message() = {};
    std::snprintf(Message().text, sizeof Message().text,
                  "\nhang: %.*s ran past %u s (VELDRIX_TEST_CASE_SECONDS); stopped\n",
                  static_cast<int>(std::min<std::size_t>(name.size(), 400)), name.data(), seconds_);
    ::alarm(seconds_);
  }
  /// The case has ended.
  void Stop() { ::alarm(0); }

 private:
  struct Line {
    char text[512];
  };
  static Line& Message() {
    static Line line;
    return line;
  }
  static void Bark(int /*signal*/) {
    const Line& line = Message();
    const ssize_t written = ::write(STDERR_FILENO, line.text, std::strlen(line.text));
    static_cast<void>(written);
    ::_exit(1);
  }

  const unsigned seconds_;
};

}  // namespace veldrix::testing
