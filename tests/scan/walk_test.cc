#include "scan/walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <filesystem>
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

#include "dates/day_number.h"
#include "list/list_writer.h"
#include "platform/console.h"
#include "scan/line_reader.h"
#include "support/description_lines.h"
#include "support/env_wrapper.h"
#include "support/fake_env.h"

namespace veldrix {
namespace {

using testing::Cont;
using testing::DirectoryWrapper;
using testing::EnvWrapper;
using testing::FakeEnv;
using testing::kDefaults;
using testing::Line;
using testing::Listed;
using testing::MemoryWritableFile;
using testing::Piece;
using testing::SequentialFileWrapper;
using testing::SplitLines;

// A read that fails, or a close that fails, and a count of the closes.
class FaultyFile : public SequentialFileWrapper {
 public:
  FaultyFile(std::unique_ptr<SequentialFile> file, std::optional<Status> read_error,
             std::optional<Status> close_error, int* closes)
      : SequentialFileWrapper(std::move(file)),
        read_error_(read_error),
        close_error_(close_error),
        closes_(closes) {}
  Status Read(char* buffer, std::size_t n, std::size_t* got) override {
    if (read_error_) return *read_error_;
    return SequentialFileWrapper::Read(buffer, n, got);
  }
  Status Close() override {
    ++*closes_;
    return close_error_ ? *close_error_ : SequentialFileWrapper::Close();
  }

 private:
  std::optional<Status> read_error_;
  std::optional<Status> close_error_;
  int* closes_;
};

// A listing that fails after so many entries.
class FailingListing : public DirectoryWrapper {
 public:
  FailingListing(std::unique_ptr<Directory> directory, std::size_t entries, Status error)
      : DirectoryWrapper(std::move(directory)), entries_(entries), error_(error) {}
  Status Next(DirEntry* entry, bool* found) override {
    if (entries_ == 0) return error_;
    --entries_;
    return DirectoryWrapper::Next(entry, found);
  }

 private:
  std::size_t entries_;
  Status error_;
};

// Faults around the fake tree, for the paths a test names.
class FaultyEnv : public EnvWrapper {
 public:
  explicit FaultyEnv(Env& target) : EnvWrapper(target) {}

  Status OpenSequentialFile(std::string_view path, std::unique_ptr<SequentialFile>* out) override {
    const std::string p(path);
    // The name leads to another file than the search saw.
    if (auto it = swapped.find(p); it != swapped.end()) {
      return EnvWrapper::OpenSequentialFile(it->second, out);
    }
    VX_RETURN_IF_ERROR(EnvWrapper::OpenSequentialFile(path, out));
    std::optional<Status> read_error;
    std::optional<Status> close_error;
    if (auto it = read_errors.find(p); it != read_errors.end()) read_error = it->second;
    if (auto it = cd_close_errors.find(p); it != cd_close_errors.end()) close_error = it->second;
    *out = std::make_unique<FaultyFile>(std::move(*out), read_error, close_error, &closes[p]);
    return Status::Ok();
  }
  Status OpenDirectory(std::string_view path, std::unique_ptr<Directory>* out) override {
    const std::string p(path);
    if (auto it = directory_errors.find(p); it != directory_errors.end()) return it->second;
    VX_RETURN_IF_ERROR(EnvWrapper::OpenDirectory(path, out));
    if (auto it = listing_errors.find(p); it != listing_errors.end() && *out != nullptr) {
      *out = std::make_unique<FailingListing>(std::move(*out), it->second.first, it->second.second);
    }
    return Status::Ok();
  }

  std::map<std::string, Status> read_errors;
  std::map<std::string, Status> cd_close_errors;
  std::map<std::string, int> closes;
  std::map<std::string, std::string> swapped;
  std::map<std::string, Status> directory_errors;
  /// Directory path -> entries listed before the listing fails, and how.
  std::map<std::string, std::pair<std::size_t, Status>> listing_errors;
};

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
    reader = std::make_unique<DescriptionReader>(settings, console, *list);
    walker = std::make_unique<TreeWalker>(env, console, *reader, list_file.Id());
  }

  Status Walk(std::string_view path, std::string_view mask = "*.BBS") {
    return walker->WalkTree(Text255(path), Text255(mask));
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
  FaultyEnv env{tree};
  Settings settings = kDefaults;
  Console console{tree.console, tree.CtrlBreak()};
  DayClock day_clock{tree};
  MemoryWritableFile memory_list;
  std::unique_ptr<WritableFile> tree_list;
  std::unique_ptr<ListWriter> list;
  std::unique_ptr<DescriptionReader> reader;
  std::unique_ptr<TreeWalker> walker;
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
  for (const auto& [path, closes] : w.env.closes) EXPECT_EQ(closes, 1) << path;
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
  // Hidden, system and read-only description files are read.
  w.tree.AddFile("/P/.F.BBS", "");
  w.tree.AddFile("/P/S.BBS", "", attr::kSystem | attr::kHidden | attr::kReadOnly);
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
    w.env.swapped["/P/B.BBS"] = "/P/NEWFILES.LST";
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
    void (*fault)(FaultyEnv&);
    Status status;
    std::vector<std::string> read;
  };
  const Case cases[] = {
      {"too many open files at a subdirectory",
       [](FaultyEnv& env) { env.directory_errors["/P/B/"] = Status::Error(4, Op::kOpen); },
       Status::Error(4, Op::kOpen),
       {"/P/A/F.BBS"}},
      {"a device fault part way through the listing",
       [](FaultyEnv& env) {
         env.listing_errors["/P/"] = {1, Status::Error(161, Op::kRead)};
       },
       Status::Error(161, Op::kRead),
       {"/P/A/F.BBS"}},
      {"a device fault at the first entry of a subdirectory",
       [](FaultyEnv& env) {
         env.listing_errors["/P/B/"] = {0, Status::Error(161, Op::kRead)};
       },
       Status::Error(161, Op::kRead),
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
       [](WalkerOnFakeTree& w) { w.tree.open_errors["/P/B.BBS"] = Status::Error(5, Op::kOpen); },
       Status::Error(5, Op::kOpen),
       {"Done.(CDFile)", "OpenCDFile:/P/B.BBS"},
       0},
      {"file gone",
       [](WalkerOnFakeTree& w) { w.tree.open_errors["/P/B.BBS"] = Status::Error(2, Op::kOpen); },
       Status::Error(2, Op::kOpen),
       {"Done.(CDFile)", "OpenCDFile:/P/B.BBS"},
       0},
      {"read fails: closed all the same, the read's failure returned",
       [](WalkerOnFakeTree& w) {
         w.env.read_errors["/P/B.BBS"] = Status::Error(161, Op::kRead);
         w.env.cd_close_errors["/P/B.BBS"] = Status::Error(162, Op::kClose);
       },
       Status::Error(161, Op::kRead),
       {"OpenCDFile:/P/B.BBS", "Done.(CDFile)"},
       1},
      {"close fails",
       [](WalkerOnFakeTree& w) {
         w.env.cd_close_errors["/P/B.BBS"] = Status::Error(160, Op::kClose);
       },
       Status::Error(160, Op::kClose),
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
    EXPECT_EQ(w.env.closes["/P/B.BBS"], c.closes_of_b) << c.what;
  }
}

TEST(WalkTreeTest, PathsLongerThan255AreNotFound) {
  // A directory path of exactly n characters, ending in the separator.
  auto dir = [](std::size_t n) { return "/" + std::string(n - 2, 'd') + "/"; };
  struct Case {
    const char* what;
    std::size_t length;
    std::string mask;
    std::vector<std::string> files;    // in the directory
    std::vector<std::string> subdirs;  // each holding a file S
    std::vector<std::string> read;     // names below the directory
    std::vector<std::string> walked;   // subdirectories opened
  };
  const std::string mask24 = std::string(20, '?') + ".BBS";
  const Case cases[] = {
      {"file path of 255 read, of 256 not", 250, "*.BBS", {"A.BBS", "AB.BBS"}, {}, {"A.BBS"}, {}},
      {"subdirectory path of 253 walked and searched, of 256 not",
       248,
       "*",
       {},
       {"ABCD", "ABCDEFG"},
       {"ABCD/S"},
       {"ABCD"}},
      {"directory + *.* over 255: no subdirectory search, files still read",
       253,
       "*",
       {"F"},
       {"S"},
       {"F"},
       {}},
      {"directory + mask over 255: no file search", 240, mask24, {"A.BBS"}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    WalkerOnFakeTree w;
    const std::string d = dir(c.length);
    ASSERT_EQ(d.size(), c.length);
    for (const std::string& name : c.files) w.tree.AddFile(d + name, "");
    for (const std::string& name : c.subdirs) w.tree.AddFile(d + name + "/S", "");
    ASSERT_TRUE(w.Walk(d, c.mask).ok()) << c.what;
    std::vector<std::string> read;
    for (const std::string& name : c.read) read.push_back(d + name);
    EXPECT_EQ(w.tree.opened_files, read) << c.what;
    std::vector<std::string> walked;
    for (const std::string& name : c.walked) walked.push_back(d + name);
    EXPECT_EQ(w.WalkedBelow(d.substr(0, d.size() - 1)), walked) << c.what;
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
  WalkOnRealDirectory() : console_(device_, no_break_), day_clock_(clock_) {
    char name[] = "/tmp/veldrix-walk-XXXXXX";
    if (::mkdtemp(name) != nullptr) dir_ = name;
  }
  ~WalkOnRealDirectory() {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }

  const std::string& dir() const { return dir_; }
  void Write(const std::string& name, const std::string& text) const {
    std::FILE* f = std::fopen((dir_ + "/" + name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  /// Creates the list `list_name` through `env` and walks the directory
  /// with the mask *.BBS; the list is closed afterwards.
  Status Walk(Env& env, const std::string& list_name) {
    std::unique_ptr<WritableFile> list;
    VX_RETURN_IF_ERROR(env.CreateWritableFile(dir_ + "/" + list_name, &list));
    ListWriter writer(kDefaults, day_clock_.TodayNumber(), day_clock_, console_, *list);
    DescriptionReader reader(kDefaults, console_, writer);
    TreeWalker walker(env, console_, reader, list->Id());
    const Status walked = walker.WalkTree(Text255(dir_ + "/"), Text255("*.BBS"));
    const Status flushed = console_.Flush();
    const Status closed = list->Close();
    return !walked.ok() ? walked : !flushed.ok() ? flushed : closed;
  }
  const std::string& console() const { return device_.output; }

 private:
  std::string dir_;
  testing::MemoryConsoleDevice device_;
  testing::ManualBreakFlag no_break_;
  Console console_;
  testing::FakeClock clock_;
  DayClock day_clock_;
};

// The same swap on the real platform: between the search and the open the
// name becomes a link to the list. The open descriptor shows it.
TEST(WalkTreeTest, ASwappedNameOnTheRealPlatformIsClosedUnread) {
  WalkOnRealDirectory real;
  ASSERT_FALSE(real.dir().empty());
  real.Write("A.BBS", Line("A.ZIP", "read") + "\r\n");
  real.Write("B.BBS", Line("B.ZIP", "never seen") + "\r\n");

  // Swaps B.BBS for a link to the list just before it is opened.
  class SwappingEnv : public EnvWrapper {
   public:
    SwappingEnv(Env& real, std::string dir) : EnvWrapper(real), dir_(std::move(dir)) {}
    Status OpenSequentialFile(std::string_view path,
                              std::unique_ptr<SequentialFile>* out) override {
      const std::string swapped = dir_ + "/B.BBS";
      if (path == swapped) {
        ::unlink(swapped.c_str());
        if (::symlink("NEWFILES.LST", swapped.c_str()) != 0) ADD_FAILURE() << "no link";
      }
      return EnvWrapper::OpenSequentialFile(path, out);
    }

   private:
    std::string dir_;
  };
  StartPlatform();
  SwappingEnv env(Env::Default(), real.dir());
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
      if (*out != nullptr) *out = std::make_unique<LookedAt>(std::move(*out), &names);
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
