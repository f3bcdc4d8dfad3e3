// The whole program in-process, over the fake platform: the two runs, the
// trace, the list, the run-time stop and Ctrl-Break.
#include "app/driver.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/description_lines.h"
#include "support/fake_env.h"
#include "support/fault_env.h"

namespace veldrix {
namespace {

using testing::Call;
using testing::FakeEnv;
using testing::Fault;
using testing::FaultEnv;
using testing::Line;

const std::string kBanner = "\n VELDRIX v1.002, release date: 05/05/94 \n\n";
const std::string kHeader =
    "  FileName     Size      Date    Description of File Contents\r\n"
    "============ ========  ========  ============================================\r\n"
    "@X0B This file was created using \"VELDRIX\" by Brelloq\r\n";

int RunWith(Env& env, std::vector<std::string_view> parameters) { return Run(parameters, env); }

// Console writes fail with 160 once this many bytes are written.
Fault ConsoleFailsAfter(std::size_t bytes) {
  return Fault::On(Call::kConsoleWrite)
      .Failing(Status::Error(err::kDeviceWrite, Op::kConsole))
      .AfterBytes(bytes);
}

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
  env.AddFile(
      "/bbs/AREA/FILES.BBS",
      Line("TOOLS10.ZIP", "123456", "Tool kit for the sysop: packers, lists and more", "05/01/94") +
          "\r\n" + Line("OLD.ZIP", "1", "Far too old", "01/01/80") + "\r\n");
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
  // The options' own warnings come before every other.
  EXPECT_EQ(env.standard_error,
            "Warning: not an option, ignored: X5\n"
            "Warning: no A option: only entries dated today are listed\n"
            "Warning: Path not found: /none/\n");
}

TEST(DriverTest, RunTimeStops) {
  struct Case {
    const char* what;
    const char* list;
    void (*arrange)(FakeEnv&, FaultEnv&);
    int exit_code;
    std::string stderr_text;
    std::string console_tail;
  };
  const Case cases[] = {
      {"list directory missing", "/no/list.bbs", [](FakeEnv&, FaultEnv&) {}, 3,
       "veldrix: cannot create /no/list.bbs: path not found\n"
       "Runtime error 003 at 0000:0010.\n",
       "OpenBBSFile:/no/list.bbs\n"},
      {"description file refused", "/list.bbs",
       [](FakeEnv& env, FaultEnv& faults) {
         env.AddFile("/bbs/FILES.BBS", "");
         faults.Fail(Call::kOpenFile, "/bbs/FILES.BBS",
                     Status::Error(err::kAccessDenied, Op::kOpen));
       },
       5,
       "veldrix: cannot open /bbs/FILES.BBS: access denied\n"
       "Runtime error 005 at 0000:0020.\n",
       "OpenCDFile:/bbs/FILES.BBS\n"},
      {"list disk full", "/list.bbs",
       [](FakeEnv& env, FaultEnv& faults) {
         env.AddFile("/bbs/FILES.BBS", Line("A.ZIP", "1", "x", "05/05/94") + "\r\n");
         faults.Add(Fault::On(Call::kAppend, "/list.bbs")
                        .Failing(Status::Error(err::kDiskWrite, Op::kWrite))
                        .AfterBytes(kHeader.size()));
       },
       101,
       "veldrix: cannot write /list.bbs: disk write error\n"
       "Runtime error 101 at 0000:0040.\n",
       "05/05/94=>34459(0),34459,34459\n"},
      {"listing cannot go back for the files", "/list.bbs",
       [](FakeEnv& env, FaultEnv& faults) {
         env.AddFile("/bbs/SUB/FILES.BBS", Line("A.ZIP", "1", "x", "05/05/94") + "\r\n");
         faults.Fail(Call::kRewind, "/bbs", Status::Error(err::kDeviceRead, Op::kRead));
       },
       161,
       "veldrix: cannot list directory /bbs/: device read fault\n"
       "Runtime error 161 at 0000:0030.\n",
       "05/05/94=>34459(0),34459,34459\n"},
      {"console gone", "/list.bbs",
       [](FakeEnv&, FaultEnv& faults) { faults.Add(ConsoleFailsAfter(0)); },
       // The walk ended before the console failed at the end of the run.
       160,
       "Warning: no description file matched *.BBS\n"
       "veldrix: cannot write standard output: device write fault\n"
       "Runtime error 160 at 0000:0060.\n",
       ""},
  };
  for (const Case& c : cases) {
    FakeEnv env;
    FaultEnv faults(env);
    env.AddDirectory("/bbs");
    c.arrange(env, faults);
    const int code = RunWith(faults, {"/bbs", "*.BBS", c.list, "N1", "S13", "D22", "E32", "A30"});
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
  env.AddFile("/bbs/FILES.BBS", Line("A.ZIP", "1", "x", "05/05/94") + "\r\n");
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
    fake.AddFile("/bbs/FILES.BBS", Line("A.ZIP", "1", "x", "05/05/94") + "\r\n");
    FaultEnv env(fake);
    // The call fails, and the break is marked as it is.
    auto mark_break = [&fake] { fake.break_flag.pending = true; };
    if (c.fail_create) {
      env.Add(Fault::On(Call::kCreate)
                  .Failing(Status::Error(err::kHardware, Op::kCreate))
                  .Doing(mark_break));
    }
    if (c.console_fail_after) {
      env.Add(ConsoleFailsAfter(*c.console_fail_after).Doing(mark_break));
    }
    const std::vector<std::string_view> parameters = {"/bbs", "*.BBS", "/list.bbs", "N1",
                                                      "S13",  "D22",   "E32",       "A30"};
    EXPECT_EQ(veldrix::Run(parameters, env), 255) << c.what;
    EXPECT_EQ(fake.standard_error, "") << c.what;
    EXPECT_EQ(fake.console.output, c.console) << c.what;
  }
}

// A directory whose listing cannot go back to its start for the file pass
// stops the run: its description files are not left out as if there were
// none. The list keeps what the subdirectories gave.
TEST(DriverTest, AFailedRewindStopsWithTheListSoFar) {
  FakeEnv env;
  FaultEnv faults(env);
  env.AddFile("/bbs/SUB/FILES.BBS", Line("SUB.ZIP", "1", "Below", "05/05/94") + "\r\n");
  env.AddFile("/bbs/FILES.BBS", Line("TOP.ZIP", "2", "Left out", "05/05/94") + "\r\n");
  faults.Fail(Call::kRewind, "/bbs", Status::Error(err::kDeviceRead, Op::kRead));
  EXPECT_EQ(RunWith(faults, {"/bbs", "*.BBS", "/list.bbs", "N1", "S13", "D22", "E32", "A30"}), 161);
  EXPECT_EQ(env.opened_files, std::vector<std::string>{"/bbs/SUB/FILES.BBS"});
  EXPECT_EQ(*env.FileContents("/list.bbs"), kHeader + "SUB.ZIP             1  05/05/94  Below\r\n");
  EXPECT_EQ(env.standard_error,
            "veldrix: cannot list directory /bbs/: device read fault\n"
            "Runtime error 161 at 0000:0030.\n");
}

// A description file that grows as it is read (the trace piped through tee
// into the tree) is read up to its size at the open: the run ends, and
// lists what the file held then.
TEST(DriverTest, AFileGrowingAsItIsReadEndsAtItsSizeAtTheOpen) {
  FakeEnv env;
  const std::string original = Line("A.ZIP", "1", "First", "05/05/94") + "\r\n" +
                               Line("B.ZIP", "2", "Second", "05/05/94") + "\r\n";
  env.AddFile("/bbs/FILES.BBS", original);
  FaultEnv faults(env);
  faults.Add(Fault::On(Call::kRead, "/bbs/FILES.BBS").Doing([&env] {
    env.AppendToFile("/bbs/FILES.BBS", Line("NEW.ZIP", "3", "Appended", "05/05/94") + "\r\n");
  }));
  EXPECT_EQ(RunWith(faults, {"/bbs", "*.BBS", "/list.bbs", "N1", "S13", "D22", "E32", "A30"}), 0);
  EXPECT_EQ(*env.FileContents("/list.bbs"), kHeader +
                                                "A.ZIP               1  05/05/94  First\r\n"
                                                "B.ZIP               2  05/05/94  Second\r\n");
  EXPECT_GT(env.FileContents("/bbs/FILES.BBS")->size(), original.size()) << "it did grow";
}

TEST(DriverTest, EmptyPathIsTheRoot) {
  FakeEnv env;
  env.AddFile("/FILES.BBS", Line("ROOT.ZIP", "7", "At the root", "05/05/94") + "\r\n");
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
  env.AddFile(area + file, Line("LONG.ZIP", "7", "Far down", "05/05/94") + "\r\n");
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
  FaultEnv faults(env);
  faults.Add(ConsoleFailsAfter(0));
  EXPECT_EQ(RunWith(faults, {"--version"}), err::kDeviceWrite);
  EXPECT_EQ(env.standard_error,
            "veldrix: cannot write standard output: device write fault\n"
            "Runtime error 160 at 0000:0060.\n");
}

}  // namespace
}  // namespace veldrix
