#include "scan/walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dates/day_number.h"
#include "list/list_writer.h"
#include "platform/console.h"
#include "scan/line_reader.h"
#include "support/fake_env.h"

namespace veldrix {
namespace {

using testing::FakeEnv;
using testing::MemorySequentialFile;
using testing::MemoryWritableFile;
using testing::SplitLines;

constexpr Settings kDefaults{1, 13, 22, 32, 32767, 0, 9};

std::string Pad(std::string_view text, std::size_t width) {
  std::string s(text);
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

// An entry line in the default layout, dated within days of the clock.
std::string Line(std::string_view name, std::string_view description) {
  return Pad(name, 12) + "        1" + "01/05/94  " + std::string(description);
}
std::string Cont(std::string_view description) {
  return std::string(31, ' ') + std::string(description);
}
std::string Listed(std::string_view name, std::string_view piece) {
  return Pad(name, 12) + "        1  01/05/94  " + std::string(piece);
}
std::string Piece(std::string_view piece) {
  return std::string(ContinuationPrefix) + std::string(piece);
}

// A read that fails, or a close that fails, for files a test names.
class FaultyFile : public SequentialFile {
 public:
  FaultyFile(std::unique_ptr<SequentialFile> file, std::optional<Status> read_error,
             std::optional<Status> close_error, int* closes)
      : file_(std::move(file)),
        read_error_(read_error),
        close_error_(close_error),
        closes_(closes) {}
  Status Read(char* buffer, std::size_t n, std::size_t* got) override {
    if (read_error_) return *read_error_;
    return file_->Read(buffer, n, got);
  }
  Status Close() override {
    ++*closes_;
    return close_error_ ? *close_error_ : file_->Close();
  }

 private:
  std::unique_ptr<SequentialFile> file_;
  std::optional<Status> read_error_;
  std::optional<Status> close_error_;
  int* closes_;
};

// A directory listing that starts with "." and "..", as on Windows, where
// they come back as ordinary directories.
class DotsDirectory : public Directory {
 public:
  explicit DotsDirectory(std::unique_ptr<Directory> directory) : directory_(std::move(directory)) {}
  FileId Id() const override { return directory_->Id(); }
  bool Next(DirEntry* entry) override {
    if (dots_ < 2) {
      entry->name = dots_ == 0 ? "." : "..";
      entry->attributes = attr::kDirectory;
      entry->regular_file = false;
      ++dots_;
      return true;
    }
    return directory_->Next(entry);
  }
  FileId EntryId() override { return dots_ < 2 ? FileId{} : directory_->EntryId(); }

 private:
  std::unique_ptr<Directory> directory_;
  int dots_ = 0;
};

class TestEnv : public FakeEnv {
 public:
  Status OpenSequentialFile(std::string_view path, std::unique_ptr<SequentialFile>* out) override {
    VX_RETURN_IF_ERROR(FakeEnv::OpenSequentialFile(path, out));
    const std::string p(path);
    std::optional<Status> read_error;
    std::optional<Status> close_error;
    if (auto it = read_errors.find(p); it != read_errors.end()) read_error = it->second;
    if (auto it = cd_close_errors.find(p); it != cd_close_errors.end()) close_error = it->second;
    *out = std::make_unique<FaultyFile>(std::move(*out), read_error, close_error, &closes[p]);
    return Status::Ok();
  }
  bool OpenDirectory(std::string_view path, std::unique_ptr<Directory>* out) override {
    if (!FakeEnv::OpenDirectory(path, out)) return false;
    if (dot_entries) *out = std::make_unique<DotsDirectory>(std::move(*out));
    return true;
  }

  std::map<std::string, Status> read_errors;
  std::map<std::string, Status> cd_close_errors;
  std::map<std::string, int> closes;
  bool dot_entries = false;
};

// A walker over the fake tree, with a real reader and list writer.
struct World {
  World() { Build(); }
  // The list file is created in the tree at `list_path`.
  explicit World(const std::string& list_path) {
    env.AddDirectory(list_path.substr(0, list_path.rfind('/')));
    EXPECT_TRUE(env.CreateWritableFile(list_path, &tree_list).ok());
    Build();
  }
  void Build() {
    WritableFile& list_file = tree_list ? *tree_list : memory_list;
    list = std::make_unique<ListWriter>(settings, TodayNumber(env), env, console, list_file);
    reader = std::make_unique<DescriptionReader>(settings, console, *list);
    walker = std::make_unique<TreeWalker>(env, console, *reader, list_file.Id());
  }

  Status Walk(std::string_view path, std::string_view mask = "*.BBS") {
    return walker->WalkTree(Text255(path), Text255(mask));
  }
  std::vector<std::string> Trace() {
    EXPECT_TRUE(console.Flush().ok());
    std::vector<std::string> trace;
    for (const std::string& line : SplitLines(env.console.output, "\n")) {
      if (line.rfind("OpenCDFile:", 0) == 0 || line == "Done.(CDFile)") trace.push_back(line);
    }
    return trace;
  }
  std::vector<std::string> ListLines() const { return SplitLines(memory_list.contents, "\r\n"); }
  // The directories opened below `top`.
  std::vector<std::string> WalkedBelow(const std::string& top) const {
    std::vector<std::string> walked;
    for (const std::string& d : env.opened_directories) {
      if (d.size() > top.size() && d.rfind(top, 0) == 0 &&
          std::find(walked.begin(), walked.end(), d) == walked.end()) {
        walked.push_back(d);
      }
    }
    return walked;
  }

  TestEnv env;
  Settings settings = kDefaults;
  Console console{env.console, env};
  MemoryWritableFile memory_list;
  std::unique_ptr<WritableFile> tree_list;
  std::unique_ptr<ListWriter> list;
  std::unique_ptr<DescriptionReader> reader;
  std::unique_ptr<TreeWalker> walker;
};

TEST(WalkTreeTest, SubdirectoriesFirstInSearchOrder) {
  World w;
  w.env.AddFile("/P/F.BBS", "");
  w.env.AddFile("/P/A/F.BBS", "");
  w.env.AddFile("/P/A/A1/F.BBS", "");
  w.env.AddFile("/P/B/F.BBS", "");
  w.env.AddFile("/Q/F.BBS", "");
  ASSERT_TRUE(w.Walk("/P/").ok());
  EXPECT_EQ(w.env.opened_files,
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
    World w;
    for (const char* name : {"FILES.BBS", "files.bbs", "FILES.TXT", "FILE.BBS", "FILES"}) {
      w.env.AddFile(std::string("/P/") + name, "");
    }
    w.env.AddFile("/P/SUB/FILES.BBS", "");
    ASSERT_TRUE(w.Walk("/P/", c.mask).ok()) << c.mask;
    EXPECT_EQ(w.env.opened_files, c.read) << c.mask;
  }
}

TEST(WalkTreeTest, EntriesPassedOver) {
  World w;
  w.env.dot_entries = true;
  w.env.AddDirectory("/P/.hidden");
  w.env.AddFile("/P/.hidden/F.BBS", "");
  w.env.AddDirectory("/P/SYS", attr::kSystem);
  w.env.AddFile("/P/SYS/F.BBS", "");
  w.env.AddDirectory("/P/HID", attr::kHidden);
  w.env.AddFile("/P/HID/F.BBS", "");
  // A directory whose name matches the mask is walked, never read.
  w.env.AddFile("/P/AREA.BBS/F.BBS", "");
  w.env.AddSpecial("/P/FIFO.BBS");
  // Hidden, system and read-only description files are read.
  w.env.AddFile("/P/.F.BBS", "");
  w.env.AddFile("/P/S.BBS", "", attr::kSystem | attr::kHidden | attr::kReadOnly);
  ASSERT_TRUE(w.Walk("/P/").ok());
  EXPECT_EQ(w.env.opened_files,
            (std::vector<std::string>{"/P/AREA.BBS/F.BBS", "/P/.F.BBS", "/P/S.BBS"}));
  EXPECT_EQ(w.WalkedBelow("/P"), std::vector<std::string>{"/P/AREA.BBS"});
}

TEST(WalkTreeTest, PathThatDoesNotExist) {
  World w;
  w.env.AddFile("/P/F.BBS", "");
  ASSERT_TRUE(w.Walk("/NONE/").ok());
  ASSERT_TRUE(w.Walk("/P/F.BBS/").ok());
  EXPECT_TRUE(w.env.opened_files.empty());
  EXPECT_TRUE(w.Trace().empty());
}

TEST(WalkTreeTest, ListFileIsNotRead) {
  World w("/P/NEWFILES.BBS");
  w.env.AddFile("/P/FILES.BBS", "");
  ASSERT_TRUE(w.Walk("/P/").ok());
  EXPECT_EQ(w.env.opened_files, std::vector<std::string>{"/P/FILES.BBS"});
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
       {{"/P/B", "/P/A"}},
       {"/P/A/F.BBS", "/P/B/F.BBS", "/P/F.BBS"}},
  };
  for (const Case& c : cases) {
    World w;
    w.env.AddFile("/P/F.BBS", "");
    w.env.AddFile("/P/A/F.BBS", "");
    for (const auto& [link, target] : c.links) w.env.AddDirectoryLink(link, target);
    ASSERT_TRUE(w.Walk("/P/").ok()) << c.what;
    EXPECT_EQ(w.env.opened_files, c.read) << c.what;
  }
}

TEST(WalkTreeTest, FailuresStopTheWalk) {
  struct Case {
    const char* what;
    void (*fault)(TestEnv&);
    Status status;
    std::vector<std::string> trace_end;
    int closes_of_b;
  };
  const Case cases[] = {
      {"open refused",
       [](TestEnv& env) { env.open_errors["/P/B.BBS"] = Status::Error(5, Op::kOpen); },
       Status::Error(5, Op::kOpen),
       {"Done.(CDFile)", "OpenCDFile:/P/B.BBS"},
       0},
      {"file gone",
       [](TestEnv& env) { env.open_errors["/P/B.BBS"] = Status::Error(2, Op::kOpen); },
       Status::Error(2, Op::kOpen),
       {"Done.(CDFile)", "OpenCDFile:/P/B.BBS"},
       0},
      {"read fails: closed all the same, the read's failure returned",
       [](TestEnv& env) {
         env.read_errors["/P/B.BBS"] = Status::Error(161, Op::kRead);
         env.cd_close_errors["/P/B.BBS"] = Status::Error(162, Op::kClose);
       },
       Status::Error(161, Op::kRead),
       {"OpenCDFile:/P/B.BBS", "Done.(CDFile)"},
       1},
      {"close fails",
       [](TestEnv& env) { env.cd_close_errors["/P/B.BBS"] = Status::Error(160, Op::kClose); },
       Status::Error(160, Op::kClose),
       {"OpenCDFile:/P/B.BBS", "Done.(CDFile)"},
       1},
  };
  for (const Case& c : cases) {
    World w;
    w.env.AddFile("/P/A.BBS", "");
    w.env.AddFile("/P/B.BBS", "");
    w.env.AddFile("/P/C.BBS", "");
    c.fault(w.env);
    EXPECT_EQ(w.Walk("/P/"), c.status) << c.what;
    const std::vector<std::string> trace = w.Trace();
    ASSERT_GE(trace.size(), 2u) << c.what;
    EXPECT_EQ(std::vector<std::string>(trace.end() - 2, trace.end()), c.trace_end) << c.what;
    EXPECT_EQ(w.env.opened_files, (std::vector<std::string>{"/P/A.BBS", "/P/B.BBS"})) << c.what;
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
    World w;
    const std::string d = dir(c.length);
    ASSERT_EQ(d.size(), c.length);
    for (const std::string& name : c.files) w.env.AddFile(d + name, "");
    for (const std::string& name : c.subdirs) w.env.AddFile(d + name + "/S", "");
    ASSERT_TRUE(w.Walk(d, c.mask).ok()) << c.what;
    std::vector<std::string> read;
    for (const std::string& name : c.read) read.push_back(d + name);
    EXPECT_EQ(w.env.opened_files, read) << c.what;
    std::vector<std::string> walked;
    for (const std::string& name : c.walked) walked.push_back(d + name);
    EXPECT_EQ(w.WalkedBelow(d.substr(0, d.size() - 1)), walked) << c.what;
  }
}

TEST(WalkTreeTest, EntriesCarryOverBetweenFiles) {
  World w;
  w.env.AddFile("/P/A.BBS",
                Line("FOO.ZIP", "first") + "\r\n" +
                    Line("LONG.ZIP", std::string(30, 'a') + " " + std::string(15, 'b')) + "\r\n");
  // At the top of a file a blank-led line continues nothing; an entry of
  // the same name does.
  w.env.AddFile("/P/B.BBS", Cont("not a continuation") + "\r\n" + Line("LONG.ZIP", "again") +
                                "\r\n" + Cont("more"));
  ASSERT_TRUE(w.Walk("/P/").ok());
  EXPECT_EQ(w.ListLines(), (std::vector<std::string>{
                               Listed("FOO.ZIP", "first"), Listed("LONG.ZIP", std::string(30, 'a')),
                               Piece(std::string(15, 'b') + " again"), Piece("more")}));
}

}  // namespace
}  // namespace veldrix
