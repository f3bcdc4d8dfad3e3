#include "scan/walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "console/console.h"
#include "dates/day_number.h"
#include "list/list_file.h"
#include "list/list_writer.h"
#include "scan/line_reader.h"
#include "support/description_lines.h"
#include "support/env_wrapper.h"
#include "support/failing_new.h"
#include "support/fake_env.h"
#include "support/fault_env.h"
#include "support/list_rig.h"
#include "support/scratch_dir.h"
#include "support/walk_rig.h"

namespace veldrix {
namespace {

using testing::Call;
using testing::Concat;
using testing::Cont;
using testing::DirectoryWrapper;
using testing::EnvWrapper;
using testing::FakeEnv;
using testing::Fault;
using testing::FaultEnv;
using testing::kDefaults;
using testing::Line;
using testing::Listed;
using testing::MemoryWritableFile;
using testing::Piece;
using testing::SplitLines;

// A walker over the fake tree, behind the fault wrapper, with a real
// reader and list writer.
struct WalkerOnFakeTree {
  WalkerOnFakeTree() { Build(); }
  // The list file is created in the tree at `list_path`.
  explicit WalkerOnFakeTree(const std::string& list_path) {
    tree.AddDirectory(list_path.substr(0, list_path.rfind('/')));
    EXPECT_TRUE(tree.CreateWritableFile(list_path, &tree_list).ok());
    Build();
  }
  // Made again after a test changes what the walker learns at its start.
  void Build() {
    WritableFile& list_file = tree_list ? *tree_list : memory_list;
    list = std::make_unique<ListWriter>(settings, day_clock.TodayNumber(), day_clock, console,
                                        list_file);
    walk = std::make_unique<testing::WalkRig>(env, console, settings, *list, list_file.Id());
  }

  Status Walk(std::string_view path, std::string_view mask = "*.BBS") {
    return walk->Walk(path, mask);
  }
  std::vector<std::string> Trace() {
    EXPECT_TRUE(console.Flush().ok());
    std::vector<std::string> trace;
    for (const std::string& line : SplitLines(tree.console.output, "\n")) {
      if (line.rfind("OpenCDFile:", 0) == 0 || line == "Done.(CDFile)") trace.push_back(line);
    }
    return trace;
  }
  std::vector<std::string> ListLines() const { return SplitLines(memory_list.contents, "\r\n"); }
  // The directories opened below `top`.
  std::vector<std::string> WalkedBelow(const std::string& top) const {
    std::vector<std::string> walked;
    for (const std::string& d : tree.opened_directories) {
      if (d.size() > top.size() && d.rfind(top, 0) == 0 &&
          std::find(walked.begin(), walked.end(), d) == walked.end()) {
        walked.push_back(d);
      }
    }
    return walked;
  }

  FakeEnv tree;
  FaultEnv env{tree};
  Settings settings = kDefaults;
  Console console{tree.console, tree.CtrlBreak()};
  DayClock day_clock{tree};
  MemoryWritableFile memory_list;
  std::unique_ptr<WritableFile> tree_list;
  std::unique_ptr<ListWriter> list;
  std::unique_ptr<testing::WalkRig> walk;
};

TEST(WalkTreeTest, SubdirectoriesFirstInSearchOrder) {
  WalkerOnFakeTree w;
  w.tree.AddFile("/P/F.BBS", "");
  w.tree.AddFile("/P/A/F.BBS", "");
  w.tree.AddFile("/P/A/A1/F.BBS", "");
  w.tree.AddFile("/P/B/F.BBS", "");
  w.tree.AddFile("/Q/F.BBS", "");
  ASSERT_TRUE(w.Walk("/P/").ok());
  EXPECT_EQ(w.tree.opened_files,
            (std::vector<std::string>{"/P/A/A1/F.BBS", "/P/A/F.BBS", "/P/B/F.BBS", "/P/F.BBS"}));
  // An empty description file gives its two trace lines and nothing else.
  EXPECT_EQ(w.Trace(), (std::vector<std::string>{"OpenCDFile:/P/A/A1/F.BBS", "Done.(CDFile)",
                                                 "OpenCDFile:/P/A/F.BBS", "Done.(CDFile)",
                                                 "OpenCDFile:/P/B/F.BBS", "Done.(CDFile)",
                                                 "OpenCDFile:/P/F.BBS", "Done.(CDFile)"}));
  for (const std::string& path : w.tree.opened_files) EXPECT_EQ(w.tree.closes[path], 1) << path;
}

TEST(WalkTreeTest, WhatIsRead) {
  struct Case {
    std::string mask;
    std::vector<std::string> read;
  };
  const Case cases[] = {
      {"*.BBS", {"/P/SUB/FILES.BBS", "/P/FILES.BBS", "/P/files.bbs", "/P/FILE.BBS"}},
      {"FILE?.BBS", {"/P/SUB/FILES.BBS", "/P/FILES.BBS", "/P/files.bbs", "/P/FILE.BBS"}},
      {"FILES", {"/P/FILES"}},
      {"*.*",
       {"/P/SUB/FILES.BBS", "/P/FILES.BBS", "/P/files.bbs", "/P/FILES.TXT", "/P/FILE.BBS",
        "/P/FILES"}},
      // The mask is a bare name: a directory part matches nothing.
      {"SUB/FILES.BBS", {}},
      {"*.DIR", {}},
  };
  for (const Case& c : cases) {
    WalkerOnFakeTree w;
    for (const char* name : {"FILES.BBS", "files.bbs", "FILES.TXT", "FILE.BBS", "FILES"}) {
      w.tree.AddFile(std::string("/P/") + name, "");
    }
    w.tree.AddFile("/P/SUB/FILES.BBS", "");
    ASSERT_TRUE(w.Walk("/P/", c.mask).ok()) << c.mask;
    EXPECT_EQ(w.tree.opened_files, c.read) << c.mask;
  }
}

TEST(WalkTreeTest, EntriesPassedOver) {
  WalkerOnFakeTree w;
  w.tree.AddDirectory("/P/.hidden");
  w.tree.AddFile("/P/.hidden/F.BBS", "");
  w.tree.AddDirectory("/P/SYS", attr::kSystem);
  w.tree.AddFile("/P/SYS/F.BBS", "");
  w.tree.AddDirectory("/P/HID", attr::kHidden);
  w.tree.AddFile("/P/HID/F.BBS", "");
  // A directory whose name matches the mask is walked, never read.
  w.tree.AddFile("/P/AREA.BBS/F.BBS", "");
  w.tree.AddSpecial("/P/FIFO.BBS");
  // Hidden, system and read-only description files are read (0x01 is the
  // read-only bit of a Windows listing).
  constexpr uint8_t kReadOnly = 0x01;
  w.tree.AddFile("/P/.F.BBS", "");
  w.tree.AddFile("/P/S.BBS", "", attr::kSystem | attr::kHidden | kReadOnly);
  ASSERT_TRUE(w.Walk("/P/").ok());
  EXPECT_EQ(w.tree.opened_files,
            (std::vector<std::string>{"/P/AREA.BBS/F.BBS", "/P/.F.BBS", "/P/S.BBS"}));
  EXPECT_EQ(w.WalkedBelow("/P"), std::vector<std::string>{"/P/AREA.BBS"});
}

TEST(WalkTreeTest, PathThatDoesNotExist) {
  WalkerOnFakeTree w;
  w.tree.AddFile("/P/F.BBS", "");
  ASSERT_TRUE(w.Walk("/NONE/").ok());
  ASSERT_TRUE(w.Walk("/P/F.BBS/").ok());
  EXPECT_TRUE(w.tree.opened_files.empty());
  EXPECT_TRUE(w.Trace().empty());
}

TEST(WalkTreeTest, ListFileIsNotRead) {
  WalkerOnFakeTree w("/P/NEWFILES.BBS");
  w.tree.AddFile("/P/FILES.BBS", "");
  ASSERT_TRUE(w.Walk("/P/").ok());
  EXPECT_EQ(w.tree.opened_files, std::vector<std::string>{"/P/FILES.BBS"});
}

TEST(WalkTreeTest, LinksToDirectories) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;
    std::vector<std::string> read;
  };
  const Case cases[] = {
      {"a link up to the start is passed over", {{"/P/A/UP", "/P"}}, {"/P/A/F.BBS", "/P/F.BBS"}},
      {"a link to itself is passed over", {{"/P/A/SELF", "/P/A"}}, {"/P/A/F.BBS", "/P/F.BBS"}},
      {"a link to a directory off the way down is walked",
       {{"/P/B", "/Q"}},
       {"/P/A/F.BBS", "/P/B/F.BBS", "/P/F.BBS"}},
      {"a second route to a directory walked before is passed over",
       {{"/P/B", "/P/A"}},
       {"/P/A/F.BBS", "/P/F.BBS"}},
      {"an area linked into two places is read once, by the first route",
       {{"/P/A/X", "/Q"}, {"/P/B", "/Q"}},
       {"/P/A/X/F.BBS", "/P/A/F.BBS", "/P/F.BBS"}},
      {"directories linking to each other: each is walked once",
       {{"/P/A/L", "/Q"}, {"/Q/L", "/P/A"}, {"/Q/M", "/Q"}},
       {"/P/A/L/F.BBS", "/P/A/F.BBS", "/P/F.BBS"}},
  };
  for (const Case& c : cases) {
    WalkerOnFakeTree w;
    w.tree.AddFile("/P/F.BBS", "");
    w.tree.AddFile("/P/A/F.BBS", "");
    w.tree.AddFile("/Q/F.BBS", "");
    for (const auto& [link, target] : c.links) w.tree.AddDirectoryLink(link, target);
    ASSERT_TRUE(w.Walk("/P/").ok()) << c.what;
    EXPECT_EQ(w.tree.opened_files, c.read) << c.what;
  }
}

// Inode numbers past 32 bits (XFS, btrfs, overlayfs with xino): a second
// route to a directory is passed over, and directories whose numbers share
// the low 32 bits are each walked.
TEST(WalkTreeTest, InodeNumbersPast32Bits) {
  WalkerOnFakeTree w;
  w.tree.AddFile("/P/F.BBS", "");
  w.tree.AddFile("/P/A/F.BBS", "");
  w.tree.AddFile("/P/C/F.BBS", "");
  w.tree.AddFile("/Q/F.BBS", "");
  w.tree.SetInode("/P/A", (uint64_t{1} << 32) + 3);
  w.tree.SetInode("/P/C", 3);
  w.tree.SetInode("/Q", (uint64_t{5} << 32) + 3);
  w.tree.AddDirectoryLink("/P/B", "/P/A");  // a second route to A
  w.tree.AddDirectoryLink("/P/D", "/Q");
  w.tree.AddDirectoryLink("/P/E", "/Q");  // a second route to Q
  ASSERT_TRUE(w.Walk("/P/").ok());
  EXPECT_EQ(w.tree.opened_files,
            (std::vector<std::string>{"/P/A/F.BBS", "/P/C/F.BBS", "/P/D/F.BBS", "/P/F.BBS"}));
}

// Eight directories each holding links to the seven others: without a
// record of the directories walked, every route through them is walked.
TEST(WalkTreeTest, DirectoriesLinkedToEachOtherAreEachReadOnce) {
  WalkerOnFakeTree w;
  constexpr int kCount = 8;
  for (int i = 0; i < kCount; ++i) w.tree.AddFile("/P/D" + std::to_string(i) + "/F.BBS", "");
  for (int i = 0; i < kCount; ++i) {
    for (int j = 0; j < kCount; ++j) {
      if (i != j) {
        w.tree.AddDirectoryLink("/P/D" + std::to_string(i) + "/L" + std::to_string(j),
                                "/P/D" + std::to_string(j));
      }
    }
  }
  ASSERT_TRUE(w.Walk("/P/").ok());
  // The first route wins: down the chain D0/L1/L2/.../L7, deepest first.
  std::vector<std::string> read;
  std::string path = "/P/D0";
  std::vector<std::string> routes = {path};
  for (int j = 1; j < kCount; ++j) routes.push_back(path += "/L" + std::to_string(j));
  for (auto it = routes.rbegin(); it != routes.rend(); ++it) read.push_back(*it + "/F.BBS");
  EXPECT_EQ(w.tree.opened_files, read);
}

TEST(WalkTreeTest, OwnFilesAreNotRead) {
  // Standard output redirected to a file in the tree that matches the mask.
  {
    WalkerOnFakeTree w;
    w.tree.AddFile("/P/A.BBS", Line("A.ZIP", "read") + "\r\n");
    w.tree.AddFile("/P/TRACE.BBS", Line("TRACE.ZIP", "the trace") + "\r\n");
    std::unique_ptr<SequentialFile> trace;
    ASSERT_TRUE(w.tree.OpenSequentialFile("/P/TRACE.BBS", &trace).ok());
    w.tree.console.id = trace->Id();
    w.tree.opened_files.clear();
    w.Build();
    ASSERT_TRUE(w.Walk("/P/").ok());
    EXPECT_EQ(w.tree.opened_files, std::vector<std::string>{"/P/A.BBS"});
    EXPECT_EQ(w.ListLines(), std::vector<std::string>{Listed("A.ZIP", "read")});
  }
  // A name swapped for a link to the list between the search and the open:
  // the file opened is the list, closed unread and without a trace.
  {
    WalkerOnFakeTree w("/P/NEWFILES.LST");
    w.tree.AddFile("/P/A.BBS", Line("A.ZIP", "read") + "\r\n");
    w.tree.AddFile("/P/B.BBS", Line("B.ZIP", "never seen") + "\r\n");
    w.tree.AddFile("/P/C.BBS", "");
    w.env.Add(Fault::On(Call::kOpenFile, "/P/B.BBS").Reaching("/P/NEWFILES.LST"));
    ASSERT_TRUE(w.Walk("/P/").ok());
    EXPECT_EQ(w.tree.opened_files,
              (std::vector<std::string>{"/P/A.BBS", "/P/NEWFILES.LST", "/P/C.BBS"}));
    EXPECT_EQ(w.Trace(), (std::vector<std::string>{"OpenCDFile:/P/A.BBS", "Done.(CDFile)",
                                                   "OpenCDFile:/P/C.BBS", "Done.(CDFile)"}));
    EXPECT_EQ(SplitLines(*w.tree.FileContents("/P/NEWFILES.LST"), "\r\n"),
              std::vector<std::string>{Listed("A.ZIP", "read")});
  }
}

// A search that fails for lack of resources or with a device fault, at its
// start or part way, stops the walk: it is no search that finds nothing.
TEST(WalkTreeTest, FailedSearchesStopTheWalk) {
  struct Case {
    const char* what;
    void (*fault)(FaultEnv&);
    Status status;
    std::vector<std::string> read;
  };
  const Case cases[] = {
      {"too many open files at a subdirectory",
       [](FaultEnv& env) {
         env.Fail(Call::kOpenDirectory, "/P/B/", Status::Error(err::kTooManyOpenFiles, Op::kOpen));
       },
       Status::Error(err::kTooManyOpenFiles, Op::kOpen),
       {"/P/A/F.BBS"}},
      {"no memory for a subdirectory's listing",
       [](FaultEnv& env) {
         env.Fail(Call::kOpenDirectory, "/P/B/", Status::Error(err::kHeapOverflow, Op::kOpen));
       },
       Status::Error(err::kHeapOverflow, Op::kOpen),
       {"/P/A/F.BBS"}},
      {"a device fault part way through the listing",
       [](FaultEnv& env) {
         env.Add(Fault::On(Call::kListing, "/P/")
                     .Failing(Status::Error(err::kDeviceRead, Op::kRead))
                     .FromCall(2));
       },
       Status::Error(err::kDeviceRead, Op::kRead),
       {"/P/A/F.BBS"}},
      {"a device fault at the first entry of a subdirectory",
       [](FaultEnv& env) {
         env.Add(Fault::On(Call::kListing, "/P/B/")
                     .Failing(Status::Error(err::kDeviceRead, Op::kRead)));
       },
       Status::Error(err::kDeviceRead, Op::kRead),
       {"/P/A/F.BBS"}},
  };
  for (const Case& c : cases) {
    WalkerOnFakeTree w;
    w.tree.AddFile("/P/A/F.BBS", "");
    w.tree.AddFile("/P/B/F.BBS", "");
    w.tree.AddFile("/P/F.BBS", "");
    c.fault(w.env);
    EXPECT_EQ(w.Walk("/P/"), c.status) << c.what;
    EXPECT_EQ(w.tree.opened_files, c.read) << c.what;
  }
}

TEST(WalkTreeTest, FailuresStopTheWalk) {
  struct Case {
    const char* what;
    void (*fault)(WalkerOnFakeTree&);
    Status status;
    std::vector<std::string> trace_end;
    int closes_of_b;
  };
  const Case cases[] = {
      {"open refused",
       [](WalkerOnFakeTree& w) {
         w.env.Fail(Call::kOpenFile, "/P/B.BBS", Status::Error(err::kAccessDenied, Op::kOpen));
       },
       Status::Error(err::kAccessDenied, Op::kOpen),
       {"Done.(CDFile)", "OpenCDFile:/P/B.BBS"},
       0},
      {"file gone",
       [](WalkerOnFakeTree& w) {
         w.env.Fail(Call::kOpenFile, "/P/B.BBS", Status::Error(err::kFileNotFound, Op::kOpen));
       },
       Status::Error(err::kFileNotFound, Op::kOpen),
       {"Done.(CDFile)", "OpenCDFile:/P/B.BBS"},
       0},
      {"read fails: closed all the same, the read's failure returned",
       [](WalkerOnFakeTree& w) {
         w.env.Fail(Call::kRead, "/P/B.BBS", Status::Error(err::kDeviceRead, Op::kRead));
         w.env.Fail(Call::kClose, "/P/B.BBS", Status::Error(err::kHardware, Op::kClose));
       },
       Status::Error(err::kDeviceRead, Op::kRead),
       {"OpenCDFile:/P/B.BBS", "Done.(CDFile)"},
       1},
      {"close fails",
       [](WalkerOnFakeTree& w) {
         w.env.Fail(Call::kClose, "/P/B.BBS", Status::Error(err::kDeviceWrite, Op::kClose));
       },
       Status::Error(err::kDeviceWrite, Op::kClose),
       {"OpenCDFile:/P/B.BBS", "Done.(CDFile)"},
       1},
  };
  for (const Case& c : cases) {
    WalkerOnFakeTree w;
    w.tree.AddFile("/P/A.BBS", "");
    w.tree.AddFile("/P/B.BBS", "");
    w.tree.AddFile("/P/C.BBS", "");
    c.fault(w);
    EXPECT_EQ(w.Walk("/P/"), c.status) << c.what;
    const std::vector<std::string> trace = w.Trace();
    ASSERT_GE(trace.size(), 2u) << c.what;
    EXPECT_EQ(std::vector<std::string>(trace.end() - 2, trace.end()), c.trace_end) << c.what;
    EXPECT_EQ(w.tree.opened_files, (std::vector<std::string>{"/P/A.BBS", "/P/B.BBS"})) << c.what;
    EXPECT_EQ(w.tree.closes["/P/B.BBS"], c.closes_of_b) << c.what;
  }
}

// Paths of any length are walked and read, the trace showing each whole.
// Past the longest path the Env's own opens take (the fake's PATH_MAX),
// only the opens relative to a directory reach them.
TEST(WalkTreeTest, PathsOfAnyLength) {
  // A directory path of exactly n characters, ending in the separator,
  // of names of at most 200 characters.
  auto dir = [](std::size_t n) {
    std::string d = "/";
    while (d.size() < n) {
      const std::size_t name = std::min<std::size_t>(200, n - d.size() - 1);
      d += std::string(std::max<std::size_t>(name, 1), 'd') + "/";
    }
    return d;
  };
  for (std::size_t length : {254u, 255u, 256u, 1000u, 5000u}) {
    SCOPED_TRACE(length);
    WalkerOnFakeTree w;
    w.tree.path_max = 4095;
    // Path is the top of the tree; the deep directory lies below it.
    const std::string d = dir(length);
    ASSERT_EQ(d.size(), length);
    w.tree.AddFile(d + "A.BBS", "");
    w.tree.AddFile(d + "SUB/S.BBS", "");
    ASSERT_TRUE(w.Walk("/", "*.BBS").ok());
    EXPECT_EQ(w.tree.opened_files, (std::vector<std::string>{d + "SUB/S.BBS", d + "A.BBS"}));
    EXPECT_EQ(w.Trace(), (std::vector<std::string>{"OpenCDFile:" + d + "SUB/S.BBS", "Done.(CDFile)",
                                                   "OpenCDFile:" + d + "A.BBS", "Done.(CDFile)"}));
    EXPECT_EQ(w.tree.standard_error, "");
  }
  // A Path longer than that is not found by the fake, as a system that
  // cannot open it would not; below PATH_MAX it is searched whole.
  for (std::size_t length : {1000u, 5000u}) {
    SCOPED_TRACE(length);
    WalkerOnFakeTree w;
    w.tree.path_max = 4095;
    const std::string d = dir(length);
    w.tree.AddFile(d + "A.BBS", "");
    ASSERT_TRUE(w.Walk(d).ok());
    if (length < 4095) {
      EXPECT_EQ(w.tree.opened_files, std::vector<std::string>{d + "A.BBS"});
      EXPECT_EQ(w.tree.standard_error, "");
    } else {
      EXPECT_TRUE(w.tree.opened_files.empty());
      EXPECT_EQ(w.tree.standard_error, "Warning: Path not found: " + d + "\n");
    }
  }
}

// What standard error tells, line for line; the list and the walk's
// status are as without it.
TEST(WalkTreeTest, WarningsOnStandardError) {
  struct Case {
    const char* what;
    std::string path;
    std::string mask;
    void (*arrange)(WalkerOnFakeTree&);
    std::string warnings;
    std::vector<std::string> read;
  };
  const Case cases[] = {
      {"a good run tells nothing",
       "/P/",
       "*.BBS",
       [](WalkerOnFakeTree&) {},
       "",
       {"/P/A/F.BBS", "/P/B/F.BBS", "/P/F.BBS"}},
      {"a Path that does not exist",
       "/NONE",
       "*.BBS",
       [](WalkerOnFakeTree&) {},
       "Warning: Path not found: /NONE/\n",
       {}},
      {"a Path below a file",
       "/P/F.BBS/X/",
       "*.BBS",
       [](WalkerOnFakeTree&) {},
       "Warning: Path not found: /P/F.BBS/X/\n",
       {}},
      {"a Path that is a file",
       "/P/F.BBS",
       "*.BBS",
       [](WalkerOnFakeTree&) {},
       "Warning: Path not found: /P/F.BBS/\n",
       {}},
      {"a refused Path: no word on the mask",
       "/P/",
       "*.BBS",
       [](WalkerOnFakeTree& w) {
         w.env.Fail(Call::kOpenDirectory, "/P", Status::Error(err::kAccessDenied, Op::kOpen));
       },
       "Warning: directory not searched: /P/\n",
       {}},
      {"a refused subdirectory; the rest is read",
       "/P/",
       "*.BBS",
       [](WalkerOnFakeTree& w) {
         w.env.Fail(Call::kOpenDirectory, "/P/A", Status::Error(err::kAccessDenied, Op::kOpen));
       },
       "Warning: directory not searched: /P/A/\n",
       {"/P/B/F.BBS", "/P/F.BBS"}},
      {"a subdirectory gone or no directory since its listing: no word",
       "/P/",
       "*.BBS",
       [](WalkerOnFakeTree& w) {
         w.env.Fail(Call::kOpenDirectory, "/P/A", Status::Error(err::kFileNotFound, Op::kOpen));
         w.env.Fail(Call::kOpenDirectory, "/P/B", Status::Error(err::kPathNotFound, Op::kOpen));
       },
       "",
       {"/P/F.BBS"}},
      {"a mask that matches nothing",
       "/P/",
       "*.XYZ",
       [](WalkerOnFakeTree&) {},
       "Warning: no description file matched *.XYZ\n",
       {}},
      {"a mask that matches only the file standard output writes to",
       "/P/",
       "TRACE.LOG",
       [](WalkerOnFakeTree& w) {
         w.tree.AddFile("/P/TRACE.LOG", "");
         std::unique_ptr<SequentialFile> trace;
         ASSERT_TRUE(w.tree.OpenSequentialFile("/P/TRACE.LOG", &trace).ok());
         w.tree.console.id = trace->Id();
         w.tree.opened_files.clear();
         w.Build();
       },
       "Warning: no description file matched TRACE.LOG\n",
       {}},
      {"refused directories in the walk's order, each once, then the mask",
       "/P/",
       "*.TXT",
       [](WalkerOnFakeTree& w) {
         w.tree.AddDirectory("/P/A/R1");
         w.tree.AddDirectoryLink("/P/A/AGAIN", "/P/B/R2");
         w.tree.AddDirectory("/P/B/R2");
         w.tree.AddDirectoryLink("/P/B/R1", "/P/A/R1");
         w.env.Fail(Call::kOpenDirectory, "/P/A/R1", Status::Error(err::kAccessDenied, Op::kOpen));
         w.env.Fail(Call::kOpenDirectory, "/P/A/AGAIN",
                    Status::Error(err::kAccessDenied, Op::kOpen));
         w.env.Fail(Call::kOpenDirectory, "/P/B/R2", Status::Error(err::kAccessDenied, Op::kOpen));
         w.env.Fail(Call::kOpenDirectory, "/P/B/R1", Status::Error(err::kAccessDenied, Op::kOpen));
       },
       "Warning: directory not searched: /P/A/R1/\n"
       "Warning: directory not searched: /P/A/AGAIN/\n"
       "Warning: no description file matched *.TXT\n",
       {}},
      {"control bytes written as '?', other bytes as they are",
       "/P/\x01\x1f\x7f\x80\xff",
       "\t*.BBS",
       [](WalkerOnFakeTree&) {},
       "Warning: Path not found: /P/???\x80\xff/\n",
       {}},
      {"control bytes in the mask",
       "/P/",
       "*.\x1b[2J",
       [](WalkerOnFakeTree&) {},
       "Warning: no description file matched *.?[2J\n",
       {}},
      {"a link whose target is gone, once though both passes meet it",
       "/P/",
       "*.BBS",
       [](WalkerOnFakeTree& w) { w.tree.AddDirectoryLink("/P/A/CD3", "/mnt/cd3/AREA"); },
       "Warning: link not followed: /P/A/CD3\n",
       {"/P/A/F.BBS", "/P/B/F.BBS", "/P/F.BBS"}},
      {"an old list in the tree, CR LF: opened, not read",
       "/P/",
       "*.BBS",
       [](WalkerOnFakeTree& w) {
         w.tree.AddFile("/P/B/NEWFILES.BBS",
                        Concat({kListHeader[0], "\r\n", kListHeader[1], "\r\n", kListHeader[2],
                                "\r\n", Line("OLD.ZIP", "listed again"), "\r\n"}));
       },
       "Warning: list passed over: /P/B/NEWFILES.BBS\n",
       {"/P/A/F.BBS", "/P/B/F.BBS", "/P/B/NEWFILES.BBS", "/P/F.BBS"}},
      {"only lists match, line feeds alone: no description file matched",
       "/P/",
       "NEW*.BBS",
       [](WalkerOnFakeTree& w) {
         w.tree.AddFile("/P/A/NEWFILES.BBS",
                        Concat({kListHeader[0], "\n", kListHeader[1], "\n", kListHeader[2], "\n"}));
         w.tree.AddFile("/P/NEWS.BBS", Concat({kListHeader[0], "\r", kListHeader[1]}));
       },
       "Warning: list passed over: /P/A/NEWFILES.BBS\n"
       "Warning: list passed over: /P/NEWS.BBS\n"
       "Warning: no description file matched NEW*.BBS\n",
       {"/P/A/NEWFILES.BBS", "/P/NEWS.BBS"}},
      {"a description file that grows while it is read",
       "/P/",
       "*.BBS",
       [](WalkerOnFakeTree& w) {
         w.env.Add(Fault::On(Call::kRead, "/P/A/F.BBS").ForCalls(1).Doing([&w] {
           w.tree.AppendToFile("/P/A/F.BBS", Line("NEW.ZIP", "added") + "\r\n");
         }));
       },
       "Warning: description file changed while it was read: /P/A/F.BBS\n",
       {"/P/A/F.BBS", "/P/B/F.BBS", "/P/F.BBS"}},
      {"a date column one off: no date of a file could be read",
       "/P/",
       "*.BBS",
       [](WalkerOnFakeTree& w) {
         w.tree.RewriteFile("/P/B/F.BBS", Line("B.ZIP", "1", "b", " 01/05/94") + "\r\n");
       },
       "Warning: no date could be read in /P/B/F.BBS\n",
       {"/P/A/F.BBS", "/P/B/F.BBS", "/P/F.BBS"}},
      {"no date could be read, then the same file changed while it was read",
       "/P/",
       "*.BBS",
       [](WalkerOnFakeTree& w) {
         w.tree.RewriteFile("/P/A/F.BBS", Line("A.ZIP", "1", "a", "") + "\r\n");
         w.env.Add(Fault::On(Call::kRead, "/P/A/F.BBS").ForCalls(1).Doing([&w] {
           w.tree.AppendToFile("/P/A/F.BBS", Line("NEW.ZIP", "added") + "\r\n");
         }));
       },
       "Warning: no date could be read in /P/A/F.BBS\n"
       "Warning: description file changed while it was read: /P/A/F.BBS\n",
       {"/P/A/F.BBS", "/P/B/F.BBS", "/P/F.BBS"}},
      {"a description file rewritten shorter while it is read",
       "/P/",
       "*.BBS",
       [](WalkerOnFakeTree& w) {
         w.env.Add(Fault::On(Call::kRead, "/P/A/F.BBS").ForCalls(1).Doing([&w] {
           w.tree.RewriteFile("/P/A/F.BBS", "");
         }));
       },
       "Warning: description file changed while it was read: /P/A/F.BBS\n",
       {"/P/A/F.BBS", "/P/B/F.BBS", "/P/F.BBS"}},
  };
  for (const Case& c : cases) {
    WalkerOnFakeTree w;
    w.tree.AddFile("/P/A/F.BBS", Line("A.ZIP", "a") + "\r\n");
    w.tree.AddFile("/P/B/F.BBS", "");
    w.tree.AddFile("/P/F.BBS", "");
    c.arrange(w);
    ASSERT_TRUE(w.Walk(c.path, c.mask).ok()) << c.what;
    EXPECT_EQ(w.tree.standard_error, c.warnings) << c.what;
    EXPECT_EQ(w.tree.opened_files, c.read) << c.what;
  }
}

// A run that stops or breaks does not say that no description file was
// matched: the walk did not end.
TEST(WalkTreeTest, NoWordOnTheMaskAfterAStopOrABreak) {
  struct Case {
    const char* what;
    void (*fault)(WalkerOnFakeTree&);
    Status status;
    std::string warnings;
  };
  const Case cases[] = {
      {"a listing that fails",
       [](WalkerOnFakeTree& w) {
         w.env.Add(Fault::On(Call::kListing, "/P/")
                       .Failing(Status::Error(err::kDeviceRead, Op::kRead))
                       .FromCall(2));
       },
       Status::Error(err::kDeviceRead, Op::kRead), ""},
      {"a refused directory, then too many open files",
       [](WalkerOnFakeTree& w) {
         w.env.Fail(Call::kOpenDirectory, "/P/A", Status::Error(err::kAccessDenied, Op::kOpen));
         w.env.Fail(Call::kOpenDirectory, "/P/B", Status::Error(err::kTooManyOpenFiles, Op::kOpen));
       },
       Status::Error(err::kTooManyOpenFiles, Op::kOpen),
       "Warning: directory not searched: /P/A/\n"},
      {"a break", [](WalkerOnFakeTree& w) { w.tree.break_flag.pending = true; }, Status::Break(),
       ""},
  };
  for (const Case& c : cases) {
    WalkerOnFakeTree w;
    w.tree.AddDirectory("/P/A");
    w.tree.AddDirectory("/P/B");
    c.fault(w);
    EXPECT_EQ(w.Walk("/P/", "*.XYZ"), c.status) << c.what;
    EXPECT_EQ(w.tree.standard_error, c.warnings) << c.what;
  }
}

// A Ctrl-Break that arrives while nothing is written to the console takes
// effect at the next open of a directory or a description file: that open
// is not made, the console ends in "^C".
TEST(WalkTreeTest, ABreakTakesEffectAtTheNextOpen) {
  struct Case {
    const char* what;
    std::string break_at;  // the entry whose listing brings the break
    int listing;           // in the first (subdirectory) or the second (file) pass
    std::vector<std::string> directories;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {"at a directory", "/P/B", 1, {"/P", "/P/A"}, {}},
      {"at a description file", "/P/F2.BBS", 2, {"/P", "/P/A", "/P/B"}, {"/P/F1.BBS"}},
  };
  for (const Case& c : cases) {
    WalkerOnFakeTree w;
    w.tree.AddDirectory("/P/A");
    w.tree.AddDirectory("/P/B");
    w.tree.AddFile("/P/F1.BBS", "");
    w.tree.AddFile("/P/F2.BBS", "");
    w.env.Add(Fault::On(Call::kListed, c.break_at).FromCall(c.listing).ForCalls(1).Doing([&w] {
      w.tree.break_flag.pending = true;
    }));
    EXPECT_EQ(w.Walk("/P/"), Status::Break()) << c.what;
    EXPECT_EQ(w.tree.opened_directories, c.directories) << c.what;
    EXPECT_EQ(w.tree.opened_files, c.files) << c.what;
    const std::string& out = w.tree.console.output;
    EXPECT_TRUE(out.size() >= 3 && out.compare(out.size() - 3, 3, "^C\n") == 0)
        << c.what << ": " << out;
    EXPECT_EQ(w.tree.standard_error, "") << c.what;
  }
}

// A chain of directories, each holding one subdirectory "D" down to
// `depth` levels, the deepest also one file "F.BBS"; it counts the
// directories open at once.
class ChainDirectory : public Directory {
 public:
  struct Chain {
    int depth = 0;
    int open = 0;
    int most_open = 0;
  };
  ChainDirectory(Chain& chain, int level) : chain_(chain), level_(level) {
    chain_.most_open = std::max(chain_.most_open, ++chain_.open);
  }
  ~ChainDirectory() override { --chain_.open; }
  FileId Id() const override { return FileId{9, static_cast<uint64_t>(level_) + 1, true}; }
  Status Next(DirEntry* entry, bool* found) override {
    *found = false;
    if (next_ == 0 && level_ < chain_.depth) {
      *entry = DirEntry{"D", attr::kDirectory, false};
      *found = true;
    } else if (next_ <= 1 && level_ == chain_.depth) {
      *entry = DirEntry{"F.BBS", 0, true};
      next_ = 1;
      *found = true;
    }
    ++next_;
    return Status::Ok();
  }
  FileId EntryId() override { return FileId{}; }
  Status Rewind() override {
    next_ = 0;
    return Status::Ok();
  }
  Status OpenSubdirectory(std::string_view, std::unique_ptr<Directory>* out) override {
    *out = std::make_unique<ChainDirectory>(chain_, level_ + 1);
    return Status::Ok();
  }
  Status OpenFile(std::string_view, std::unique_ptr<SequentialFile>* out) override {
    *out = std::make_unique<testing::MemorySequentialFile>("");
    return Status::Ok();
  }

 private:
  Chain& chain_;
  int level_;
  int next_ = 0;
};

// Depth costs no stack: a tree far deeper than a walk that recursed could
// go (100,000 levels) is walked with one open directory per level, the
// trace showing the deepest path whole, and every directory closed after.
TEST(WalkTreeTest, DeepTreesAreWalked) {
  ChainDirectory::Chain chain;
  chain.depth = 100000;
  class ChainEnv : public EnvWrapper {
   public:
    ChainEnv(Env& target, ChainDirectory::Chain& chain) : EnvWrapper(target), chain_(chain) {}
    Status OpenDirectory(std::string_view, std::unique_ptr<Directory>* out) override {
      *out = std::make_unique<ChainDirectory>(chain_, 0);
      return Status::Ok();
    }

   private:
    ChainDirectory::Chain& chain_;
  };
  WalkerOnFakeTree w;
  ChainEnv env(w.tree, chain);
  testing::WalkRig walk(env, w.console, w.settings, *w.list, w.memory_list.Id());
  ASSERT_TRUE(walk.Walk("/P", "*.BBS").ok());
  std::string deepest = "/P/";
  for (int level = 0; level < chain.depth; ++level) deepest += "D/";
  EXPECT_EQ(w.Trace(),
            (std::vector<std::string>{"OpenCDFile:" + deepest + "F.BBS", "Done.(CDFile)"}));
  EXPECT_EQ(chain.most_open, chain.depth + 1);
  EXPECT_EQ(chain.open, 0);
  EXPECT_EQ(w.tree.standard_error, "");
}

// Memory that runs out as the walk's record of each level grows (its
// frames, its path, the folders walked), at any size: the stop for memory,
// never an exception out of the walk.
TEST(WalkTreeTest, MemoryRunningOutAsTheWalkGrowsIsHeapOverflow) {
  class ChainEnv : public EnvWrapper {
   public:
    ChainEnv(Env& target, ChainDirectory::Chain& chain) : EnvWrapper(target), chain_(chain) {}
    Status OpenDirectory(std::string_view, std::unique_ptr<Directory>* out) override {
      out->reset(new (std::nothrow) ChainDirectory(chain_, 0));
      return *out == nullptr ? Status::Error(err::kHeapOverflow, Op::kOpen) : Status::Ok();
    }

   private:
    ChainDirectory::Chain& chain_;
  };
  for (const std::size_t bytes :
       {std::size_t{1} << 9, std::size_t{1} << 12, std::size_t{1} << 16}) {
    ChainDirectory::Chain chain;
    chain.depth = 20000;
    WalkerOnFakeTree w;
    ChainEnv env(w.tree, chain);
    testing::WalkRig walk(env, w.console, w.settings, *w.list, w.memory_list.Id());
    Status walked;
    int refused = 0;
    {
      const testing::FailLargeAllocations fail(bytes);
      walked = walk.Walk("/P", "*.BBS");
      refused = testing::FailLargeAllocations::refused();
    }
    EXPECT_GT(refused, 0) << bytes;
    EXPECT_EQ(walked.number(), err::kHeapOverflow) << bytes;
  }
}

TEST(WalkTreeTest, EntriesCarryOverBetweenFiles) {
  WalkerOnFakeTree w;
  w.tree.AddFile("/P/A.BBS",
                 Line("FOO.ZIP", "first") + "\r\n" +
                     Line("LONG.ZIP", std::string(30, 'a') + " " + std::string(15, 'b')) + "\r\n");
  // At the top of a file a blank-led line continues nothing; an entry of
  // the same name does.
  w.tree.AddFile("/P/B.BBS", Cont("not a continuation") + "\r\n" + Line("LONG.ZIP", "again") +
                                 "\r\n" + Cont("more"));
  ASSERT_TRUE(w.Walk("/P/").ok());
  EXPECT_EQ(w.ListLines(), (std::vector<std::string>{
                               Listed("FOO.ZIP", "first"), Listed("LONG.ZIP", std::string(30, 'a')),
                               Piece(std::string(15, 'b') + " again"), Piece("more")}));
}

#ifndef _WIN32
// A walk of a real temporary directory through `env`, the list created in
// that directory and the console kept in memory. The directory goes at the
// end.
class WalkOnRealDirectory {
 public:
  const std::string& dir() const { return dir_.path(); }
  void Write(const std::string& name, const std::string& text) const {
    std::FILE* f = std::fopen((dir_ / name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  /// Creates the list `list_name` through `env` and walks the directory
  /// with the mask *.BBS; the list is closed afterwards.
  Status Walk(Env& env, const std::string& list_name) {
    std::unique_ptr<WritableFile> list;
    VX_RETURN_IF_ERROR(env.CreateWritableFile(dir_ / list_name, &list));
    testing::ListRigOptions options;
    options.list_file = list.get();
    rig_.emplace(options);
    testing::WalkRig walk(env, rig_->console, kDefaults, rig_->list, list->Id());
    const Status walked = walk.Walk(dir() + "/", "*.BBS");
    const Status flushed = rig_->console.Flush();
    const Status closed = list->Close();
    return !walked.ok() ? walked : !flushed.ok() ? flushed : closed;
  }
  /// The console of the last walk.
  const std::string& console() const { return rig_->device.output; }

 private:
  testing::ScratchDir dir_;
  std::optional<testing::ListRig> rig_;
};

// The same swap on the real platform: between the search and the open the
// name becomes a link to the list. The open descriptor shows it.
TEST(WalkTreeTest, ASwappedNameOnTheRealPlatformIsClosedUnread) {
  WalkOnRealDirectory real;
  ASSERT_FALSE(real.dir().empty());
  real.Write("A.BBS", Line("A.ZIP", "read") + "\r\n");
  real.Write("B.BBS", Line("B.ZIP", "never seen") + "\r\n");

  // B.BBS becomes a link to the list just before it is opened.
  StartPlatform();
  FaultEnv env(Env::Default());
  const std::string swapped = real.dir() + "/B.BBS";
  env.Add(Fault::On(Call::kOpenFile, swapped).Doing([&swapped] {
    ::unlink(swapped.c_str());
    if (::symlink("NEWFILES.LST", swapped.c_str()) != 0) ADD_FAILURE() << "no link";
  }));
  EXPECT_TRUE(real.Walk(env, "NEWFILES.LST").ok());
  EXPECT_EQ(real.console().find("OpenCDFile:" + real.dir() + "/B.BBS"), std::string::npos)
      << real.console();
  EXPECT_NE(real.console().find("OpenCDFile:" + real.dir() + "/A.BBS"), std::string::npos)
      << real.console();
}

// Behind the fault wrappers the real listing still rules out the other
// files by the cheap test: only the list's own entry is looked at.
TEST(WalkTreeTest, AWrappedRealListingLooksOnlyAtTheListsEntry) {
  WalkOnRealDirectory real;
  ASSERT_FALSE(real.dir().empty());
  real.Write("A.BBS", "");
  real.Write("B.BBS", "");
  // Records the entries whose identity is asked for.
  class LookedAt : public DirectoryWrapper {
   public:
    LookedAt(std::unique_ptr<Directory> target, std::vector<std::string>* names)
        : DirectoryWrapper(std::move(target)), names_(names) {}
    Status Next(DirEntry* entry, bool* found) override {
      const Status status = DirectoryWrapper::Next(entry, found);
      name_ = *found ? std::string(entry->name) : std::string();
      return status;
    }
    FileId EntryId() override {
      names_->push_back(name_);
      return DirectoryWrapper::EntryId();
    }

   private:
    std::vector<std::string>* names_;
    std::string name_;
  };
  class LookingEnv : public EnvWrapper {
   public:
    using EnvWrapper::EnvWrapper;
    Status OpenDirectory(std::string_view path, std::unique_ptr<Directory>* out) override {
      VX_RETURN_IF_ERROR(EnvWrapper::OpenDirectory(path, out));
      *out = std::make_unique<LookedAt>(std::move(*out), &names);
      return Status::Ok();
    }
    std::vector<std::string> names;
  };
  StartPlatform();
  LookingEnv env(Env::Default());
  EXPECT_TRUE(real.Walk(env, "NEWFILES.BBS").ok());
  EXPECT_EQ(env.names, std::vector<std::string>{"NEWFILES.BBS"});
}
#endif

}  // namespace
}  // namespace veldrix
