// Faults injected into exactly the calls a test names, around any platform
// (the fake or the real one) or around a single console, file or listing.
//
// A test describes each fault as a `Fault` and adds it to a `Faults` (a
// `FaultEnv` is one); the wrappers below ask it at every call they pass on.
// Paths are those the program uses, with doubled separators and a final
// one dropped ("/P/A/" is "/P/A"); what is opened relative to a directory
// has the directory's path, the separator and its name.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "support/env_wrapper.h"

namespace veldrix::testing {

/// The calls a fault can name.
enum class Call {
  kCreate,         // Env::CreateWritableFile: fails before anything is created
  kOpenFile,       // a file opened by path or relative to its directory
  kOpenDirectory,  // a directory opened by path or as a subdirectory
  kRead,           // SequentialFile::Read of the file at the path
  kAppend,         // WritableFile::Append of the file at the path
  kClose,          // Close of the file at the path, read or written
  kRewind,         // Directory::Rewind of the directory at the path
  kListing,        // Directory::Next of the directory at the path
  kListed,         // Directory::Next returning the entry at the path
  kConsoleWrite,   // ConsoleDevice::Write (no path)
};

/// One fault: the `nth` call of its kind on `path` (any path when empty)
/// and the `times` - 1 after it meet it. Written as
/// `Fault::On(Call::kRead, "/P/F.BBS").Failing(error).AfterBytes(100)`.
struct Fault {
  static constexpr int kEvery = std::numeric_limits<int>::max();

  static Fault On(Call call, std::string_view path = {}) {
    Fault fault;
    fault.call = call;
    fault.path = std::string(path);
    return fault;
  }
  Fault& Failing(Status status) {
    error = status;
    return *this;
  }
  Fault& FromCall(int number) {
    nth = number;
    return *this;
  }
  Fault& ForCalls(int count) {
    times = count;
    return *this;
  }
  Fault& AfterBytes(std::size_t bytes) {
    after_bytes = bytes;
    return *this;
  }
  Fault& Doing(std::function<void()> what) {
    action = std::move(what);
    return *this;
  }
  Fault& Reaching(std::string_view other) {
    open_instead = std::string(other);
    return *this;
  }

  Call call = Call::kOpenFile;
  std::string path;
  /// What the calls met fail with; none when ok (an action only).
  Status error = Status::Ok();
  int nth = 1;
  int times = kEvery;
  /// For reads, appends and console writes instead of `nth`: the calls
  /// pass until this many bytes have gone through. The append or write
  /// that would go past writes what fits and fails (a short write); the
  /// read that would go past stops there, and the next one fails.
  std::optional<std::size_t> after_bytes;
  /// Done at every call met, before it is passed on (kListed: once the
  /// entry is listed): a file that grows while it is read, a Ctrl-Break.
  std::function<void()> action;
  /// kOpenFile: the open reaches this path instead, as when the name was
  /// swapped between the listing and the open.
  std::string open_instead;
};

/// The faults of a test and what each has met so far.
class Faults {
 public:
  void Add(Fault fault) { faults_.push_back({std::move(fault), 0, 0}); }
  /// Adds `error` for every call of `call` on `path`.
  void Fail(Call call, std::string_view path, Status error) {
    Add(Fault::On(call, path).Failing(error));
  }

  /// Counts a call of `call` on `path`; the fault it meets (its action
  /// done), or null.
  const Fault* Meet(Call call, std::string_view path);
  /// The bytes of `n` a read or write of `call` on `path` may move; `*met`
  /// gets the fault that stops it there (its action done), or null. The
  /// bytes count once `Passed` tells them.
  std::size_t Allow(Call call, std::string_view path, std::size_t n, const Fault** met);
  /// Counts `n` bytes moved by a read or write of `call` on `path`.
  void Passed(Call call, std::string_view path, std::size_t n);
  /// The fault that reroutes an open of `path`, or null.
  const Fault* Rerouted(std::string_view path) const;

 private:
  struct Entry {
    Fault fault;
    int calls;
    std::size_t bytes;
  };
  static bool Matches(const Fault& fault, Call call, std::string_view path);
  std::vector<Entry> faults_;
};

/// `path` as the faults name it.
std::string FaultPath(std::string_view path);

class FaultConsoleDevice : public ConsoleDevice {
 public:
  FaultConsoleDevice(ConsoleDevice& target, Faults& faults) : target_(target), faults_(faults) {}
  Status Write(std::string_view data) override;
  bool IsTerminal() const override { return target_.IsTerminal(); }
  void DiscardPendingInput() override { target_.DiscardPendingInput(); }
  FileId Id() const override { return target_.Id(); }
  bool ShowsPathCharacters() const override { return target_.ShowsPathCharacters(); }

 private:
  ConsoleDevice& target_;
  Faults& faults_;
};

class FaultSequentialFile : public SequentialFile {
 public:
  /// Over a file that stays the caller's.
  FaultSequentialFile(SequentialFile& target, std::string path, Faults& faults)
      : target_(target), path_(FaultPath(path)), faults_(faults) {}
  FaultSequentialFile(std::unique_ptr<SequentialFile> owned, std::string path, Faults& faults)
      : owned_(std::move(owned)), target_(*owned_), path_(FaultPath(path)), faults_(faults) {}
  Status Read(char* buffer, std::size_t n, std::size_t* got) override;
  Status Close() override;
  FileId Id() const override { return target_.Id(); }
  Status Changed(bool* changed) override { return target_.Changed(changed); }

 private:
  std::unique_ptr<SequentialFile> owned_;
  SequentialFile& target_;
  std::string path_;
  Faults& faults_;
};

class FaultWritableFile : public WritableFile {
 public:
  /// Over a file that stays the caller's.
  FaultWritableFile(WritableFile& target, std::string path, Faults& faults)
      : target_(target), path_(FaultPath(path)), faults_(faults) {}
  FaultWritableFile(std::unique_ptr<WritableFile> owned, std::string path, Faults& faults)
      : owned_(std::move(owned)), target_(*owned_), path_(FaultPath(path)), faults_(faults) {}
  Status Append(std::string_view data) override;
  Status Close() override;
  FileId Id() const override { return target_.Id(); }

 private:
  std::unique_ptr<WritableFile> owned_;
  WritableFile& target_;
  std::string path_;
  Faults& faults_;
};

class FaultEnv;

/// A directory behind the faults: it knows its path, so that the faults
/// named by path reach what is opened relative to it too.
class FaultDirectory : public DirectoryWrapper {
 public:
  FaultDirectory(std::unique_ptr<Directory> target, std::string path, FaultEnv& env)
      : DirectoryWrapper(std::move(target)), path_(FaultPath(path)), env_(env) {}
  Status Next(DirEntry* entry, bool* found) override;
  Status Rewind() override;
  Status OpenSubdirectory(std::string_view name, std::unique_ptr<Directory>* out) override;
  Status OpenFile(std::string_view name, std::unique_ptr<SequentialFile>* out) override;

 private:
  std::string Child(std::string_view name) const;
  std::string path_;
  FaultEnv& env_;
};

/// A platform whose calls meet the faults added to it; every other call
/// goes through to the target unchanged. An open that meets a fault is
/// still passed on (after the fault's action) and what it opened dropped,
/// so that the target sees, and a fake logs, the attempt.
class FaultEnv : public EnvWrapper, public Faults {
 public:
  explicit FaultEnv(Env& target) : EnvWrapper(target), console_(target.StandardOutput(), *this) {}

  ConsoleDevice& StandardOutput() override { return console_; }
  Status CreateWritableFile(std::string_view path, Replaceable* replaceable,
                            std::unique_ptr<WritableFile>* out) override;
  Status OpenDirectory(std::string_view path, std::unique_ptr<Directory>* out) override;

 private:
  friend class FaultDirectory;
  /// What an open of `path` gets, by either route, from what the target
  /// gave and the fault `met` before it was asked: the fault, or what was
  /// opened behind a `Behind` (FaultSequentialFile, FaultDirectory).
  template <typename Behind, typename Opened>
  Status Wrap(const std::string& path, const Fault* met, Status opened,
              std::unique_ptr<Opened>* out);

  FaultConsoleDevice console_;
};

}  // namespace veldrix::testing
