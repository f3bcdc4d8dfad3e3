// A fake platform for in-process tests: an in-memory file tree, a settable
// clock, a console that records what it is sent and a Ctrl-Break that fires
// on demand. Faults come from the wrappers of fault_env.h around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"

namespace veldrix::testing {

/// Console device that keeps every byte written to it.
class MemoryConsoleDevice : public ConsoleDevice {
 public:
  explicit MemoryConsoleDevice(bool terminal = false) : terminal_(terminal) {}
  Status Write(std::string_view data) override;
  bool IsTerminal() const override { return terminal_; }
  void DiscardPendingInput() override { ++discards; }
  FileId Id() const override { return id; }

  std::string output;
  int writes = 0;
  int discards = 0;
  /// The file standard output writes to; none unless a test sets one.
  FileId id;

 private:
  bool terminal_;
};

/// The Ctrl-Break flag of a test: `pending = true` is a Ctrl-Break.
struct ManualBreakFlag {
  // Stands for the platform's flag wherever a console takes one.
  operator const BreakFlag&() const { return pending; }  // NOLINT(google-explicit-constructor)
  BreakFlag pending{false};
};

/// A clock that a test sets and moves. Local time is UTC moved by
/// `utc_offset` seconds; every local day has 86400 seconds.
class FakeClock : public Clock {
 public:
  FakeClock() : FakeClock(1994, 5, 5) {}
  FakeClock(int year, int month, int day) { SetDate({year, month, day}); }

  /// Noon of the local `date`.
  void SetDate(CivilDate date);
  /// The local time of `date` at `hour`:`minute`:`second`.
  int64_t LocalTime(CivilDate date, int hour, int minute, int second) const;

  int64_t Now() override {
    ++calls;
    const int64_t time = now;
    now += step;
    return time;
  }
  CivilDate LocalDate(int64_t time, int64_t* next_day) override;

  int64_t now = 0;
  /// Seconds the clock moves on after every reading, so that it can pass
  /// midnight in the middle of a run.
  int64_t step = 0;
  int64_t utc_offset = 0;
  int calls = 0;        // readings of the time
  int conversions = 0;  // calendar conversions
};

/// A list file kept in memory.
class MemoryWritableFile : public WritableFile {
 public:
  Status Append(std::string_view data) override {
    contents.append(data);
    return Status::Ok();
  }
  Status Close() override {
    closed = true;
    return Status::Ok();
  }
  FileId Id() const override { return id; }

  std::string contents;
  bool closed = false;
  FileId id{1, 1, true};
};

/// A sequential file over a fixed text; reads at most `chunk` bytes a call.
class MemorySequentialFile : public SequentialFile {
 public:
  explicit MemorySequentialFile(std::string data, std::size_t chunk = 1 << 16)
      : data_(std::move(data)), chunk_(chunk) {}
  Status Read(char* buffer, std::size_t n, std::size_t* got) override;
  Status Close() override { return Status::Ok(); }
  FileId Id() const override { return id; }
  FileId id;

 private:
  std::string data_;
  std::size_t chunk_;
  std::size_t position_ = 0;
};

/// The fake platform. Paths use '/' and start at "/". A file of the tree is
/// read as the real platforms read one: up to the size it had when it was
/// opened, ending where its data ends should it shrink.
class FakeEnv : public Env {
 public:
  FakeEnv();
  ~FakeEnv() override;

  // Building the tree. Parent directories are made as needed; entries list
  // in the order they were added. Names beginning with a dot are hidden.
  void AddDirectory(const std::string& path, uint8_t attributes = 0);
  void AddFile(const std::string& path, std::string contents, uint8_t attributes = 0);
  /// An entry that is neither file nor directory (a FIFO, a device).
  void AddSpecial(const std::string& path);
  /// A link to a directory: listed as a directory, opened as `target`;
  /// paths through it lead into `target`. A link to a path that is not in
  /// the tree is a link whose target cannot be looked at.
  void AddDirectoryLink(const std::string& path, const std::string& target);

  /// Gives the entry at `path` (a file or a directory) the inode number
  /// `inode` instead of the next one the tree numbers them with.
  void SetInode(const std::string& path, uint64_t inode);
  /// Takes the entry at `path` (and what is below it) out of the tree, as
  /// another program removing it does; a listing under way still lists it.
  void Remove(const std::string& path);
  /// Gives the file at `path` a reported size of `size` bytes (short of
  /// its data, as some FUSE and network file systems report): it is read
  /// up to that size, and the read past it finds the rest.
  void SetReportedSize(const std::string& path, std::size_t size);

  std::optional<std::string> FileContents(const std::string& path) const;
  /// Adds `text` at the end of the file at `path`, as a writer elsewhere
  /// does; a file open for reading sees it as the real platforms do.
  void AppendToFile(const std::string& path, std::string_view text);
  /// Gives the file at `path` new contents, as a writer elsewhere does
  /// (a file open for reading reads what is there, up to its size at the
  /// open).
  void RewriteFile(const std::string& path, std::string contents);

  /// The longest path the Env's own opens take, as PATH_MAX bounds a
  /// system's: a longer one is path not found (003). The opens relative to
  /// a directory know no such bound.
  std::optional<std::size_t> path_max;

  // What happened.
  std::vector<std::string> opened_files;
  std::vector<std::string> opened_directories;
  /// Path of a file of the tree opened for reading -> its closes.
  std::map<std::string, int> closes;
  std::string standard_error;

  // Env.
  char PathSeparator() const override { return '/'; }
  ConsoleDevice& StandardOutput() override { return console; }
  void WriteStandardError(std::string_view text) override { standard_error.append(text); }
  int64_t Now() override { return clock.Now(); }
  CivilDate LocalDate(int64_t time, int64_t* next_day) override {
    return clock.LocalDate(time, next_day);
  }
  const BreakFlag& CtrlBreak() const override { return break_flag.pending; }
  Status CreateWritableFile(std::string_view path, Replaceable* replaceable,
                            std::unique_ptr<WritableFile>* out) override;
  /// Opens the file at `path` for reading: the fake's own, for the tests
  /// that read back what a run wrote into the tree.
  Status OpenSequentialFile(std::string_view path, std::unique_ptr<SequentialFile>* out);
  Status OpenDirectory(std::string_view path, std::unique_ptr<Directory>* out) override;

  MemoryConsoleDevice console;
  FakeClock clock;
  ManualBreakFlag break_flag;

  struct Node {
    enum Kind { kFile, kDirectory, kSpecial, kLink } kind = kFile;
    uint8_t attributes = 0;
    std::string contents;            // kFile
    std::vector<std::string> order;  // kDirectory: child names in order
    std::string target;              // kLink
    uint64_t inode = 0;
    /// Counts the changes to a file's contents, as a modification time.
    uint64_t version = 0;
    /// kFile: the size its file system reports, when not its own.
    std::optional<std::size_t> reported_size;
  };

 private:
  /// The opens behind both the Env's and a directory's.
  Status OpenFileAt(const std::string& path, std::unique_ptr<SequentialFile>* out);
  Status OpenDirectoryAt(const std::string& path, std::unique_ptr<Directory>* out);
  /// `path` with every link among its directories replaced by its target
  /// (the last component is left as it is).
  std::string ThroughLinks(const std::string& path) const;
  Node* Find(const std::string& path);
  const Node* Resolve(const std::string& path) const;
  /// The failure of an open of `path`, which names nothing: 2 where its
  /// folder is there, 3 where it is not.
  Status NotFound(const std::string& path) const;
  Node& Make(const std::string& path, Node::Kind kind, uint8_t attributes);
  std::map<std::string, Node> nodes_;
  uint64_t next_inode_ = 10;
  friend class FakeDirectory;
  friend class FakeListFile;
  friend class FakeTreeFile;
};

/// The texts one after the other.
std::string Concat(std::initializer_list<std::string_view> parts);

/// `text` cut into lines at every `line_end`; a last line without one counts.
std::vector<std::string> SplitLines(const std::string& text, std::string_view line_end);

}  // namespace veldrix::testing
