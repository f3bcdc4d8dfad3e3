// A watchdog for the test programs: each case (a test, a replayed input)
// takes milliseconds, and one that runs past its limit has hung (a read
// loop that never ends, a lock never taken). The watchdog then names it on
// standard error and ends the process at once, so that a hang fails the
// suite in seconds and says where, instead of waiting for CTest's timeout
// one test after another.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#if !defined(_WIN32)
#include <signal.h>
#endif

namespace veldrix::testing {

/// The limit of one case: `seconds`, or VELDRIX_TEST_CASE_SECONDS when
/// set; three times that under AddressSanitizer, and ten times under an
/// emulator (VELDRIX_TEST_EMULATOR, support/emulator.h).
inline int CaseSeconds(int seconds) {
  if (const char* set = std::getenv("VELDRIX_TEST_CASE_SECONDS"); set != nullptr) {
    const int value = std::atoi(set);
    if (value > 0) seconds = value;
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
  explicit Watchdog(int seconds) : seconds_(seconds), thread_(Started(this)) {}
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  ~Watchdog() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    changed_.notify_one();
    thread_.join();
  }

  /// The case `name` starts: its clock runs from now.
  void Start(std::string name) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      name_ = std::move(name);
      deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(seconds_);
      running_ = true;
      ++generation_;
    }
    changed_.notify_one();
  }
  /// The case has ended.
  void Stop() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      running_ = false;
      ++generation_;
    }
    changed_.notify_one();
  }

 private:
  // The watching thread takes no signal: a signal sent to the process (a
  // test's interrupt) reaches the thread the test runs on, as it would
  // without the watchdog.
  static std::thread Started(Watchdog* watchdog) {
#if !defined(_WIN32)
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    std::thread thread([watchdog] { watchdog->Watch(); });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return thread;
#else
    return std::thread([watchdog] { watchdog->Watch(); });
#endif
  }

  void Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!done_) {
      if (!running_) {
        changed_.wait(lock);
        continue;
      }
      const unsigned long generation = generation_;
      if (changed_.wait_until(lock, deadline_,
                              [&] { return done_ || generation_ != generation; })) {
        continue;
      }
      std::fflush(stdout);
      std::fprintf(stderr, "\nhang: %s ran past %d s (VELDRIX_TEST_CASE_SECONDS); stopped\n",
                   name_.c_str(), seconds_);
      std::fflush(stderr);
      std::_Exit(1);
    }
  }

  const int seconds_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string name_;
  std::chrono::steady_clock::time_point deadline_;
  unsigned long generation_ = 0;
  bool running_ = false;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace veldrix::testing
