// The whole program in-process, over the fake platform: the two runs, the
// trace, the list, the run-time stop and Ctrl-Break.
#include "app/driver.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/env_wrapper.h"
#include "support/fake_env.h"

namespace veldrix {
namespace {

using testing::FakeEnv;

const std::string kBanner = "\n VELDRIX v1.002, release date: 05/05/94 \n\n";
const std::string kHeader =
    "  FileName     Size      Date    Description of File Contents\r\n"
    "============ ========  ========  ============================================\r\n"
    "@X0B This file was created using \"VELDRIX\" by Brelloq\r\n";

// A description line in the default layout.
std::string Entry(std::string_view name, std::string_view size, std::string_view date,
                  std::string_view description) {
  std::string line(name);
  line.resize(12, ' ');
  std::string field(size);
  line += std::string(field.size() < 8 ? 8 - field.size() : 0, ' ') + field + " ";
  line += std::string(date) + "  " + std::string(description);
  return line;
}

int RunWith(FakeEnv& env, std::vector<std::string_view> parameters) { return Run(parameters, env); }

TEST(DriverTest, UsageRunForFewerThanEightParameters) {
  for (std::size_t count = 0; count < 8; ++count) {
    FakeEnv env;
    std::vector<std::string_view> parameters = {"/bbs", "*.BBS", "/list.bbs", "N1",
                                                "S13",  "D22",   "E32"};
    parameters.resize(count < 7 ? count : 7);
    EXPECT_EQ(RunWith(env, parameters), 0) << count;
    EXPECT_EQ(env.console.output.substr(0, kBanner.size()), kBanner) << count;
    EXPECT_NE(env.console.output.find(" Use: VELDRIX Path Mask Name"), std::string::npos);
    EXPECT_FALSE(env.FileContents("/list.bbs").has_value()) << "no list in a usage run";
    EXPECT_TRUE(env.opened_directories.empty());
    EXPECT_EQ(env.standard_error, "");
  }
}

TEST(DriverTest, ListRunWritesHeaderEntriesAndPendingText) {
  FakeEnv env;
  env.clock.SetDate({1994, 1, 10});
  env.AddFile("/bbs/AREA/FILES.BBS", Entry("TOOLS10.ZIP", "123456", "05/01/94",
                                           "Tool kit for the sysop: packers, lists and more") +
                                         "\r\n" + Entry("OLD.ZIP", "1", "01/01/80", "Far too old") +
                                         "\r\n");
  // Path without its separator: the driver adds it.
  EXPECT_EQ(RunWith(env, {"/bbs", "*.BBS", "/list.bbs", "N1", "S13", "D22", "E32", "A30"}), 0);
  EXPECT_EQ(*env.FileContents("/list.bbs"),
            kHeader +
                "TOOLS10.ZIP    123456  05/01/94  Tool kit for the sysop: packers, lists and\r\n"
                "                               | more \r\n");
  EXPECT_EQ(env.console.output, kBanner +
                                    "OpenBBSFile:/list.bbs\n"
                                    "Done.(BBSFile)\n"
                                    "OpenCDFile:/bbs/AREA/FILES.BBS\n"
                                    "Done.(CDFile)\n"
                                    "05/01/94=>34339(5),34344,34344\n"
                                    "01/01/80=>29221(5123),34344,34344\n");
  EXPECT_EQ(env.standard_error, "");
}

TEST(DriverTest, OptionMessagesComeBeforeTheTrace) {
  FakeEnv env;
  EXPECT_EQ(RunWith(env, {"/none", "*.BBS", "/list.bbs", "n1", "s13", "d22", "X5", "Tx"}), 0);
  EXPECT_EQ(env.console.output, kBanner +
                                    "Error parsing command line:\n"
                                    "E: Start of Description not found or wrong. Using e32\n"
                                    "T: Type of Date wrong. Using t0 (European date)\n"
                                    "OpenBBSFile:/list.bbs\n"
                                    "Done.(BBSFile)\n");
  EXPECT_EQ(*env.FileContents("/list.bbs"), kHeader);
  EXPECT_EQ(env.standard_error, "Warning: Path not found: /none/\n");
}

TEST(DriverTest, RunTimeStops) {
  struct Case {
    const char* what;
    const char* list;
    void (*arrange)(FakeEnv&);
    int exit_code;
    std::string stderr_text;
    std::string console_tail;
  };
  const Case cases[] = {
      {"list directory missing", "/no/list.bbs", [](FakeEnv&) {}, 3,
       "Runtime error 003 at 0000:0010.\n", "OpenBBSFile:/no/list.bbs\n"},
      {"description file refused", "/list.bbs",
       [](FakeEnv& env) {
         env.AddFile("/bbs/FILES.BBS", "");
         env.open_errors["/bbs/FILES.BBS"] = Status::Error(err::kAccessDenied, Op::kOpen);
       },
       5, "Runtime error 005 at 0000:0020.\n", "OpenCDFile:/bbs/FILES.BBS\n"},
      {"list disk full", "/list.bbs",
       [](FakeEnv& env) {
         env.AddFile("/bbs/FILES.BBS", Entry("A.ZIP", "1", "05/05/94", "x") + "\r\n");
         env.list_fail_after = kHeader.size();
       },
       101, "Runtime error 101 at 0000:0040.\n", "05/05/94=>34459(0),34459,34459\n"},
      {"listing cannot go back for the files", "/list.bbs",
       [](FakeEnv& env) {
         env.AddFile("/bbs/SUB/FILES.BBS", Entry("A.ZIP", "1", "05/05/94", "x") + "\r\n");
         env.rewind_errors["/bbs"] = Status::Error(err::kDeviceRead, Op::kRead);
       },
       161, "Runtime error 161 at 0000:0030.\n", "05/05/94=>34459(0),34459,34459\n"},
      {"console gone", "/list.bbs",
       [](FakeEnv& env) {
         env.console.fail_after = 0;
         env.console.fail_number = err::kDeviceWrite;
       },
       // The walk ended before the console failed at the end of the run.
       160, "Warning: no description file matched *.BBS\nRuntime error 160 at 0000:0060.\n", ""},
  };
  for (const Case& c : cases) {
    FakeEnv env;
    env.AddDirectory("/bbs");
    c.arrange(env);
    const int code = RunWith(env, {"/bbs", "*.BBS", c.list, "N1", "S13", "D22", "E32", "A30"});
    EXPECT_EQ(code, c.exit_code) << c.what;
    EXPECT_EQ(env.standard_error, c.stderr_text) << c.what;
    const std::string& out = env.console.output;
    EXPECT_TRUE(
        out.size() >= c.console_tail.size() &&
        out.compare(out.size() - c.console_tail.size(), c.console_tail.size(), c.console_tail) == 0)
        << c.what << ": " << out;
  }
}

TEST(DriverTest, CtrlBreakStopsAtTheNextConsoleWrite) {
  FakeEnv env;
  env.AddFile("/bbs/FILES.BBS", Entry("A.ZIP", "1", "05/05/94", "x") + "\r\n");
  env.break_flag.pending = true;
  EXPECT_EQ(RunWith(env, {"/bbs", "*.BBS", "/list.bbs", "N1", "S13", "D22", "E32", "A30"}), 255);
  EXPECT_EQ(env.console.output, "^C\n");
  EXPECT_EQ(env.console.discards, 1);
  EXPECT_EQ(env.standard_error, "");
  EXPECT_FALSE(env.FileContents("/list.bbs").has_value());
}

// The same Ctrl-C that sets the break ends the call that fails: the open
// of the list waited and was interrupted, or the reader of a pipe died and
// the console write met a closed pipe. The failure is the break.
TEST(DriverTest, AFailureWhileABreakIsPendingIsTheBreak) {
  // A console whose writes fail past `fail_after` bytes, and the break
  // marked as they do.
  class ReaderGone : public testing::MemoryConsoleDevice {
   public:
    explicit ReaderGone(FakeEnv& fake) : fake_(fake) {}
    Status Write(std::string_view data) override {
      const Status status = MemoryConsoleDevice::Write(data);
      if (!status.ok()) fake_.break_flag.pending = true;
      return status;
    }

   private:
    FakeEnv& fake_;
  };
  // The fake platform with that console, and a creation of the list that
  // can be interrupted.
  class InterruptedEnv : public testing::EnvWrapper {
   public:
    InterruptedEnv(FakeEnv& fake, bool fail_create)
        : EnvWrapper(fake), fake_(fake), device_(fake), fail_create_(fail_create) {}
    ConsoleDevice& StandardOutput() override { return device_; }
    Status CreateWritableFile(std::string_view path, std::unique_ptr<WritableFile>* out) override {
      if (!fail_create_) return EnvWrapper::CreateWritableFile(path, out);
      fake_.break_flag.pending = true;
      return Status::Error(err::kHardware, Op::kCreate);
    }
    ReaderGone& device() { return device_; }

   private:
    FakeEnv& fake_;
    ReaderGone device_;
    bool fail_create_;
  };
  struct Case {
    const char* what;
    bool fail_create;
    std::optional<std::size_t> console_fail_after;
    std::string console;
  };
  const Case cases[] = {
      {"interrupted create", true, std::nullopt, kBanner + "OpenBBSFile:/list.bbs\n^C\n"},
      {"closed pipe", false, kBanner.size(), kBanner},
  };
  for (const Case& c : cases) {
    FakeEnv fake;
    fake.AddFile("/bbs/FILES.BBS", Entry("A.ZIP", "1", "05/05/94", "x") + "\r\n");
    InterruptedEnv env(fake, c.fail_create);
    env.device().fail_after = c.console_fail_after;
    env.device().fail_number = err::kDeviceWrite;
    const std::vector<std::string_view> parameters = {"/bbs", "*.BBS", "/list.bbs", "N1",
                                                      "S13",  "D22",   "E32",       "A30"};
    EXPECT_EQ(veldrix::Run(parameters, env), 255) << c.what;
    EXPECT_EQ(fake.standard_error, "") << c.what;
    EXPECT_EQ(env.device().output, c.console) << c.what;
  }
}

// A directory whose listing cannot go back to its start for the file pass
// stops the run: its description files are not left out as if there were
// none. The list keeps what the subdirectories gave.
TEST(DriverTest, AFailedRewindStopsWithTheListSoFar) {
  FakeEnv env;
  env.AddFile("/bbs/SUB/FILES.BBS", Entry("SUB.ZIP", "1", "05/05/94", "Below") + "\r\n");
  env.AddFile("/bbs/FILES.BBS", Entry("TOP.ZIP", "2", "05/05/94", "Left out") + "\r\n");
  env.rewind_errors["/bbs"] = Status::Error(err::kDeviceRead, Op::kRead);
  EXPECT_EQ(RunWith(env, {"/bbs", "*.BBS", "/list.bbs", "N1", "S13", "D22", "E32", "A30"}), 161);
  EXPECT_EQ(env.opened_files, std::vector<std::string>{"/bbs/SUB/FILES.BBS"});
  EXPECT_EQ(*env.FileContents("/list.bbs"), kHeader + "SUB.ZIP             1  05/05/94  Below\r\n");
  EXPECT_EQ(env.standard_error, "Runtime error 161 at 0000:0030.\n");
}

// A description file that grows as it is read (the trace piped through tee
// into the tree) is read up to its size at the open: the run ends, and
// lists what the file held then.
TEST(DriverTest, AFileGrowingAsItIsReadEndsAtItsSizeAtTheOpen) {
  FakeEnv env;
  const std::string original = Entry("A.ZIP", "1", "05/05/94", "First") + "\r\n" +
                               Entry("B.ZIP", "2", "05/05/94", "Second") + "\r\n";
  env.AddFile("/bbs/FILES.BBS", original);
  env.grow_on_read["/bbs/FILES.BBS"] = Entry("NEW.ZIP", "3", "05/05/94", "Appended") + "\r\n";
  EXPECT_EQ(RunWith(env, {"/bbs", "*.BBS", "/list.bbs", "N1", "S13", "D22", "E32", "A30"}), 0);
  EXPECT_EQ(*env.FileContents("/list.bbs"), kHeader +
                                                "A.ZIP               1  05/05/94  First\r\n"
                                                "B.ZIP               2  05/05/94  Second\r\n");
  EXPECT_GT(env.FileContents("/bbs/FILES.BBS")->size(), original.size()) << "it did grow";
}

TEST(DriverTest, EmptyPathIsTheRoot) {
  FakeEnv env;
  env.AddFile("/FILES.BBS", Entry("ROOT.ZIP", "7", "05/05/94", "At the root") + "\r\n");
  EXPECT_EQ(RunWith(env, {"", "FILES.BBS", "/list.bbs", "N1", "S13", "D22", "E32", "A0"}), 0);
  EXPECT_NE(env.console.output.find("OpenCDFile:/FILES.BBS\n"), std::string::npos);
  EXPECT_EQ(*env.FileContents("/list.bbs"),
            kHeader + "ROOT.ZIP            7  05/05/94  At the root\r\n");
}

// Path, Mask and Name are used whole: a list named by 300 characters is
// written at exactly that name, from a Path of 300 and a Mask of 260.
TEST(DriverTest, PathMaskAndNameAreUsedWhole) {
  FakeEnv env;
  const std::string area = "/" + std::string(150, 'a') + "/" + std::string(147, 'b') + "/";
  ASSERT_EQ(area.size(), 300u);
  const std::string name = "/" + std::string(150, 'l') + "/" + std::string(144, 'n') + ".BBS";
  ASSERT_EQ(name.size(), 300u);
  const std::string mask = std::string(256, '?') + ".BBS";
  const std::string file = std::string(250, 'F') + ".BBS";
  env.AddDirectory(name.substr(0, name.rfind('/')));
  env.AddFile(area + file, Entry("LONG.ZIP", "7", "05/05/94", "Far down") + "\r\n");
  EXPECT_EQ(RunWith(env, {area, mask, name, "N1", "S13", "D22", "E32", "A0"}), 0);
  EXPECT_EQ(*env.FileContents(name), kHeader + "LONG.ZIP            7  05/05/94  Far down\r\n");
  EXPECT_EQ(env.console.output, kBanner + "OpenBBSFile:" + name +
                                    "\nDone.(BBSFile)\nOpenCDFile:" + area + file +
                                    "\nDone.(CDFile)\n05/05/94=>34459(0),34459,34459\n");
  EXPECT_EQ(env.standard_error, "");
}

// The standard output of a FakeEnv as a terminal.
struct TerminalEnv : FakeEnv {
  testing::MemoryConsoleDevice terminal{true};
  ConsoleDevice& StandardOutput() override { return terminal; }
};

// --version alone shows the name, version and licence, on a terminal too,
// with no clear screen, banner or colour; any other command line with it is
// read as before.
TEST(DriverTest, VersionAloneShowsTheVersion) {
  const std::string version = "veldrix " VELDRIX_TEST_VERSION
                              "\n"
                              "Copyright (c) " VELDRIX_TEST_COPYRIGHT
                              "\n"
                              "License MIT: <https://opensource.org/licenses/MIT>\n";
  struct Case {
    std::vector<std::string_view> parameters;
    bool shows_version;
  };
  const std::vector<Case> cases = {
      {{"--version"}, true},       {{"--help"}, false},   {{"--version", "x"}, false},
      {{"--VERSION"}, false},      {{"-version"}, false}, {{"--version "}, false},
      {{"x", "--version"}, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.parameters[0]);
    FakeEnv env;
    TerminalEnv terminal_env;
    EXPECT_EQ(RunWith(env, test.parameters), 0);
    EXPECT_EQ(RunWith(terminal_env, test.parameters), 0);
    EXPECT_EQ(env.standard_error, "");
    EXPECT_EQ(terminal_env.standard_error, "");
    if (test.shows_version) {
      EXPECT_EQ(env.console.output, version);
      EXPECT_EQ(terminal_env.terminal.output, version);
    } else {
      EXPECT_EQ(env.console.output.substr(0, kBanner.size()), kBanner);
      EXPECT_NE(env.console.output.find(" Use: VELDRIX Path Mask Name"), std::string::npos);
    }
  }
}

// A version that cannot be written is a run-time stop like any console
// failure.
TEST(DriverTest, VersionOnAFailingConsoleIsARunTimeStop) {
  FakeEnv env;
  env.console.fail_after = 0;
  EXPECT_EQ(RunWith(env, {"--version"}), err::kDeviceWrite);
  EXPECT_EQ(env.standard_error, "Runtime error 160 at 0000:0060.\n");
}

}  // namespace
}  // namespace veldrix
