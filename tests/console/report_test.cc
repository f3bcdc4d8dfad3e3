/*
 * Checks the exact text a Report sends to standard error, and the counts it keeps of its warnings.
 * A Status carries the run-time number, the operation, an optional system code and an optional
 * path or subject; Stop turns these into two lines. The system's wording comes from the Env, which
 * a test class replaces so that the expected text is the same on every machine. Warnings go the
 * same way to standard error and also raise a counter for their kind and a total.
 */
#include "console/report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/fake_env.h"

namespace veldrix {
namespace {

using testing::FakeEnv;

// An Env whose system says what every code means in words of its own.
class WordyEnv : public FakeEnv {
 public:
  // The text is written into the caller's buffer and the view points there, so it lives only as
  // long as that buffer. The result of snprintf leaves out the closing zero, which makes it the
  // length of the view.
  std::string_view ErrorText(int code, char* buffer, std::size_t size) override {
    const int n = std::snprintf(buffer, size, "system message %d", code);
    return std::string_view(buffer, static_cast<std::size_t>(n));
  }
};

// The line that says what failed, then the run-time line, for every kind
// of stop.
TEST(ReportTest, StopLines) {
  struct Case {
    const char* what;
    Status status;
    std::string lines;
  };
  // The first argument gives the three-digit run-time number, the operation gives the address
  // (kOpen always 0020), and the last one is the system code. Listing changes the wording but not
  // the address: a failed kRead still ends in 0030. Running out of memory drops both path and
  // system message. In the UTF-8 path, C2 9B is one control character and becomes one '?', while
  // the 9F inside C4 9F stays. The literals are split before "2J" because a hex escape would
  // otherwise take in the 2 as well.
  const Case cases[] = {
      {"create", Status::Error(err::kPathNotFound, Op::kCreate, 2).At("/no/NEW.BBS"),
       "veldrix: cannot create /no/NEW.BBS: system message 2\nRuntime error 003 at 0000:0010.\n"},
      {"open", Status::Error(err::kAccessDenied, Op::kOpen, 13).At("/bbs/FILES.BBS"),
       "veldrix: cannot open /bbs/FILES.BBS: system message 13\nRuntime error 005 at 0000:0020.\n"},
      {"read", Status::Error(err::kDeviceRead, Op::kRead, 5).At("/bbs/FILES.BBS"),
       "veldrix: cannot read /bbs/FILES.BBS: system message 5\nRuntime error 161 at 0000:0030.\n"},
      {"write", Status::Error(err::kDiskWrite, Op::kWrite, 28).At("NEW.BBS"),
       "veldrix: cannot write NEW.BBS: system message 28\nRuntime error 101 at 0000:0040.\n"},
      {"close", Status::Error(err::kDeviceWrite, Op::kClose, 5).At("NEW.BBS"),
       "veldrix: cannot close NEW.BBS: system message 5\nRuntime error 160 at 0000:0050.\n"},
      {"a listing", Status::Error(err::kDeviceRead, Op::kRead, 116).Listing().At("/bbs/"),
       "veldrix: cannot list directory /bbs/: system message 116\n"
       "Runtime error 161 at 0000:0030.\n"},
      {"the console", Status::Error(err::kDeviceWrite, Op::kConsole, 32),
       "veldrix: cannot write standard output: system message 32\n"
       "Runtime error 160 at 0000:0060.\n"},
      {"memory", Status::Error(err::kHeapOverflow, Op::kOpen, 12).At("/bbs/"),
       "veldrix: out of memory\nRuntime error 203 at 0000:0020.\n"},
      {"a Name that is not a list", Status::Error(err::kFileExists, Op::kCreate, 17).At("F.BBS"),
       "veldrix: F.BBS exists and is not a list; not replaced\nRuntime error 080 at 0000:0010.\n"},
      {"no system code: the number's meaning",
       Status::Error(err::kTooManyOpenFiles, Op::kOpen).At("/bbs/"),
       "veldrix: cannot open /bbs/: too many open files\nRuntime error 004 at 0000:0020.\n"},
      {"control bytes of the path as '?'",
       Status::Error(err::kAccessDenied, Op::kOpen, 13).At("/bbs/\x1b[2J\x7f"),
       "veldrix: cannot open /bbs/?[2J?: system message 13\nRuntime error 005 at 0000:0020.\n"},
      {"C1 controls of a path that is not UTF-8 as '?', its other bytes as they are",
       Status::Error(err::kAccessDenied, Op::kOpen, 13)
           .At("/bbs/\x9b"
               "2J\x80\xa0\xff"),
       "veldrix: cannot open /bbs/?2J?\xa0\xff: system message 13\n"
       "Runtime error 005 at 0000:0020.\n"},
      {"C1 controls of a UTF-8 path as '?', its other characters as they are",
       Status::Error(err::kAccessDenied, Op::kOpen, 13)
           .At("/bbs/\xc2\x9b"
               "2J\xc4\x9f"),
       "veldrix: cannot open /bbs/?2J\xc4\x9f: system message 13\n"
       "Runtime error 005 at 0000:0020.\n"},
      {"a Name that is not a list, its path not kept",
       Status::Error(err::kFileExists, Op::kCreate, 17).About(Subject::kListFile),
       "veldrix: the list file exists and is not a list; not replaced\n"
       "Runtime error 080 at 0000:0010.\n"},
      {"the list file, its path not kept",
       Status::Error(err::kPathNotFound, Op::kCreate, 2).About(Subject::kListFile),
       "veldrix: cannot create the list file: system message 2\n"
       "Runtime error 003 at 0000:0010.\n"},
      {"a description file, its path not kept",
       Status::Error(err::kDeviceRead, Op::kRead, 5).About(Subject::kDescriptionFile),
       "veldrix: cannot read a description file: system message 5\n"
       "Runtime error 161 at 0000:0030.\n"},
      {"a directory, its path not kept",
       Status::Error(err::kTooManyOpenFiles, Op::kOpen, 24).Listing(),
       "veldrix: cannot list a directory: system message 24\n"
       "Runtime error 004 at 0000:0020.\n"},
      {"the first subject told is kept",
       Status::Error(err::kDiskWrite, Op::kWrite, 28)
           .About(Subject::kListFile)
           .About(Subject::kDescriptionFile),
       "veldrix: cannot write the list file: system message 28\n"
       "Runtime error 101 at 0000:0040.\n"},
  };
  for (const Case& c : cases) {
    // Standard error gathers in the env, so each case needs its own.
    WordyEnv env;
    Report report(env);
    // Stop only reports and then returns; it does not end the process, which lets the loop go on.
    report.Stop(c.status);
    EXPECT_EQ(env.standard_error, c.lines) << c.what;
  }
}

// A warning of any length is one line, its path whole.
TEST(ReportTest, LongWarningsStayWhole) {
  FakeEnv env;
  Report report(env);
  // The path has 5011 characters, far more than a line buffer of ordinary size would hold, so a
  // cut would show in the comparison.
  const std::string path = "/" + std::string(5000, 'd') + "/FILES.BBS";
  report.ChangedWhileRead(path);
  EXPECT_EQ(env.standard_error,
            "Warning: description file changed while it was read: " + path + "\n");
}

// The warnings are counted by kind as they are written, and all of them
// in total: the nightly runner acts on the counts, never on the text.
TEST(ReportTest, CountsTheWarningsByKind) {
  FakeEnv env;
  Report report(env);
  report.PathNotFound("/P/");
  report.NoDescriptionFileMatched("*.BBS");
  // Sent twice with the same pattern: a repeated warning counts again, so the counter must reach 2
  // and not merely be set.
  report.NoDescriptionFileMatched("*.BBS");
  report.DirectoryNotSearched("/P/A/");
  report.LinkNotFollowed("/P/L");
  report.ListPassedOver("/P/OLD.BBS");
  report.ChangedWhileRead("/P/F.BBS");
  report.NoDateRead("/P/F.BBS");
  report.NotAnOption("X1");
  // 4464 is 70000 less 65536, the value left when the number is reduced to 16 bits.
  report.OptionReadAs("A70000", 'A', 4464);
  report.NoDaysOption();
  const WarningCounts& counts = report.Counts();
  EXPECT_EQ(counts.path_not_found, 1);
  EXPECT_EQ(counts.no_description_file_matched, 2);
  EXPECT_EQ(counts.directory_not_searched, 1);
  EXPECT_EQ(counts.link_not_followed, 1);
  EXPECT_EQ(counts.list_passed_over, 1);
  EXPECT_EQ(counts.changed_while_read, 1);
  EXPECT_EQ(counts.no_date_read, 1);
  // NotAnOption, OptionReadAs and NoDaysOption share this one counter.
  EXPECT_EQ(counts.options, 3);
  // The sum of the counters above: seven kinds with 1, 2, 1, 1, 1, 1 and 1, plus 3 for the
  // options. A new kind of warning has to be added to the total as well as to its own counter.
  EXPECT_EQ(counts.total, 11);
}

}  // namespace
}  // namespace veldrix
