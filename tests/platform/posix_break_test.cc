// The real platform on POSIX systems: Ctrl-C, on a terminal and in a waiting
// call (posix_break).
#ifndef _WIN32

#include "platform/posix_test.h"

namespace veldrix {
namespace {

// Ctrl-C only marks the break; the program goes on to act on it.
TEST(EnvPosixDeathTest, InterruptIsRecordedNotFatal) {
  UseCleanDeathTests();
  EXPECT_EXIT(
      {
        if (!StartPlatform().ok()) std::_Exit(9);
        Env& env = Env::Default();
        const bool before = env.CtrlBreak().load();
        ::raise(SIGINT);
        std::_Exit(!before && env.CtrlBreak().load() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Started with SIGINT ignored, the program keeps it so: Ctrl-C is no break.
TEST(EnvPosixDeathTest, IgnoredInterruptStaysIgnored) {
  UseCleanDeathTests();
  EXPECT_EXIT(
      {
        ::signal(SIGINT, SIG_IGN);
        if (!StartPlatform().ok()) std::_Exit(9);
        ::raise(SIGINT);
        struct sigaction now;
        const bool ignored = ::sigaction(SIGINT, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
        std::_Exit(ignored && !Env::Default().CtrlBreak().load() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Runs `job` in a child process of a background process group of a session
// on a pseudo-terminal, standard input that terminal and `keys` typed
// ahead; returns how it ended ("exit N", "stopped", "signal") and, in
// `*left`, how many typed-ahead bytes the terminal still held afterwards.
// `foreground` puts the job in the terminal's foreground instead.
std::string OnTerminal(bool foreground, bool tostop, const std::function<int()>& job, int* left) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return "no terminal";
  const std::string slave_name = ::ptsname(master);
  int report[2];
  if (::pipe(report) != 0) return "no pipe";
  const pid_t session = ::fork();
  if (session == 0) {
    // The session stands for an interactive shell that has the terminal.
    ::setsid();
    const int slave = ::open(slave_name.c_str(), O_RDWR);
    if (slave < 0) ::_exit(90);
    ::dup2(slave, STDIN_FILENO);
    struct termios mode;
    ::tcgetattr(slave, &mode);
    if (tostop) mode.c_lflag |= TOSTOP;
    ::tcsetattr(slave, TCSANOW, &mode);
    if (::write(master, "keys\n", 5) != 5) ::_exit(91);
    const pid_t child = ::fork();
    if (child == 0) {
      ::setpgid(0, 0);
      if (foreground) {
        ::signal(SIGTTOU, SIG_IGN);
        ::tcsetpgrp(slave, ::getpgrp());
        ::signal(SIGTTOU, SIG_DFL);
      }
      ::_exit(job());
    }
    ::setpgid(child, child);
    int status = 0;
    std::string outcome = "running";
    for (int tries = 0; tries < 3000; ++tries) {
      const pid_t ended = ::waitpid(child, &status, WNOHANG | WUNTRACED);
      if (ended == child) {
        outcome = WIFSTOPPED(status)  ? "stopped"
                  : WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                                      : "signal";
        break;
      }
      ::usleep(10000);
    }
    if (outcome != "running" && outcome.rfind("exit", 0) != 0) ::kill(child, SIGKILL);
    if (outcome == "running") ::kill(child, SIGKILL);
    // Give the terminal back to the session before asking it.
    ::signal(SIGTTOU, SIG_IGN);
    ::tcsetpgrp(slave, ::getpgrp());
    int queued = -1;
    ::ioctl(slave, FIONREAD, &queued);
    const std::string line = outcome + " " + std::to_string(queued);
    if (::write(report[1], line.data(), line.size()) < 0) ::_exit(92);
    ::_exit(0);
  }
  ::close(report[1]);
  char text[64];
  const ssize_t n = ::read(report[0], text, sizeof text);
  ::close(report[0]);
  ::waitpid(session, nullptr, 0);
  ::close(master);
  const std::string line = n > 0 ? std::string(text, static_cast<std::size_t>(n)) : "";
  const std::size_t blank = line.rfind(' ');
  if (blank == std::string::npos) return "no report";
  *left = std::atoi(line.c_str() + blank + 1);
  return line.substr(0, blank);
}

// As a break takes effect, the keys typed ahead are discarded only when the
// program has the terminal; a background run leaves them alone and is not
// stopped for it (SIGTTOU), nor, under `stty tostop`, for writing "^C" to
// the terminal.
TEST(EnvPosixTest, BreakOnATerminalInTheForegroundAndTheBackground) {
  const auto discard = [] {
    if (!StartPlatform().ok()) std::_Exit(9);
    ConsoleDevice& console = Env::Default().StandardOutput();
    ::raise(SIGINT);  // the break is pending
    console.DiscardPendingInput();
    return 0;
  };
  const auto write_to_terminal = [] {
    if (!StartPlatform().ok()) std::_Exit(9);
    ::dup2(STDIN_FILENO, STDOUT_FILENO);
    ConsoleDevice& console = Env::Default().StandardOutput();
    ::raise(SIGINT);
    console.DiscardPendingInput();
    return console.Write("^C\n").ok() ? 0 : 1;
  };
  struct Case {
    const char* what;
    bool foreground;
    bool tostop;
    std::function<int()> job;
    std::string outcome;
    int left;
  };
  const std::vector<Case> cases = {
      {"foreground: keys discarded", true, false, discard, "exit 0", 0},
      {"background: keys left", false, false, discard, "exit 0", 5},
      {"background, tostop: ^C written", false, true, write_to_terminal, "exit 0", 5},
  };
  ForEachCase(cases, [&](const Case& test) {
    int left = -1;
    EXPECT_EQ(OnTerminal(test.foreground, test.tostop, test.job, &left), test.outcome);
    EXPECT_EQ(left, test.left);
  });
}

// Sends SIGINT to the calling thread every few milliseconds until it is
// destroyed: whenever the thread waits in a call, the signal comes.
class RepeatedInterrupt {
 public:
  RepeatedInterrupt()
      : target_(::pthread_self()), sender_([this] {
          while (!done_) {
            ::pthread_kill(target_, SIGINT);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
        }) {}
  ~RepeatedInterrupt() {
    done_ = true;
    sender_.join();
  }

 private:
  pthread_t target_;
  std::atomic<bool> done_{false};
  std::thread sender_;
};

// Ctrl-C ends a call that waits: the open of a FIFO without a reader, a
// write to a pipe nobody reads. The call fails and the break is pending.
TEST(EnvPosixDeathTest, InterruptEndsAWaitingCall) {
  UseCleanDeathTests();
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(::mkfifo((dir / "open.fifo").c_str(), 0666), 0);
  ASSERT_EQ(::mkfifo((dir / "write.fifo").c_str(), 0666), 0);
  EXPECT_EXIT(
      {
        if (!StartPlatform().ok()) std::_Exit(9);
        Env& env = Env::Default();
        std::unique_ptr<WritableFile> list;
        Status status;
        {
          RepeatedInterrupt interrupt;
          status = testing::CreateAnyFile(env, dir / "open.fifo", &list);
        }
        std::_Exit(!status.ok() && env.CtrlBreak().load() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        if (!StartPlatform().ok()) std::_Exit(9);
        Env& env = Env::Default();
        // A reader that never reads.
        if (::open((dir / "write.fifo").c_str(), O_RDONLY | O_NONBLOCK) < 0) std::_Exit(2);
        std::unique_ptr<WritableFile> list;
        if (!testing::CreateAnyFile(env, dir / "write.fifo", &list).ok()) std::_Exit(3);
        Status status;
        {
          RepeatedInterrupt interrupt;
          const std::string lines(1 << 20, 'x');
          status = list->Append(lines);
          if (status.ok()) status = list->Close();
        }
        std::_Exit(!status.ok() && env.CtrlBreak().load() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace veldrix

#endif  // _WIN32
