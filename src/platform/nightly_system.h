// What the nightly runner asks of the system: folders held open and the
// files in them reached relative to them, the owner and mode of each, the
// lock, the exchange of two names, the user to become, the signals that
// stop a run. The runner (src/nightly) sees only these interfaces; tests
// hand in a fake.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "platform/env.h"

namespace veldrix {

/// The outcome of a call: its kind, and the system's own code for the
/// message (errno, a Win32 error code).
struct SysResult {
  enum class Kind : uint8_t {
    kOk,
    kMissing,       // no such file or folder
    kExists,        // the name is taken
    kLink,          // a symbolic link where none is followed
    kNotFolder,     // a name on the way is no folder
    kBusy,          // the lock is held by another
    kNotSupported,  // the file system cannot do it (an exchange of names)
    kStopped,       // a stop signal came while the call waited
    kOther,
  };
  Kind kind = Kind::kOk;
  int code = 0;
  bool ok() const { return kind == Kind::kOk; }
  static SysResult Ok() { return {}; }
};

/// What a look at a file shows.
struct NodeInfo {
  enum class Type : uint8_t { kFile, kFolder, kLink, kOther };
  Type type = Type::kOther;
  uint32_t owner = 0;
  uint32_t group = 0;
  /// The permission bits with set-id and sticky bits (07777).
  uint32_t mode = 0;
  int64_t size = 0;
  FileId id;
};

namespace mode_bits {
inline constexpr uint32_t kGroupWrite = 0020;
inline constexpr uint32_t kOtherWrite = 0002;
inline constexpr uint32_t kSticky = 01000;
}  // namespace mode_bits

/// A file held open.
class NightlyFile {
 public:
  virtual ~NightlyFile() = default;
  virtual SysResult Stat(NodeInfo* info) = 0;
  /// Up to `size` first bytes of the file, read from its start.
  virtual SysResult ReadHead(char* buffer, std::size_t size, std::size_t* got) = 0;
  /// Takes the lock of this file for the run: with `wait` until it is
  /// free (or a stop signal comes: kStopped), without it kBusy at once.
  virtual SysResult Lock(bool wait) = 0;
  virtual SysResult SetMode(uint32_t mode) = 0;
  virtual SysResult SetOwner(uint32_t owner, uint32_t group) = 0;
  virtual SysResult SetGroup(uint32_t group) = 0;
  /// A writer of the file from where it stands, buffered; `path` names it
  /// in what its failures tell.
  virtual Status Writer(std::string_view path, std::unique_ptr<WritableFile>* out) = 0;
  /// Standard output for a run's trace into this file. A failed write
  /// does not stop the run: the first one is kept (TraceFailure).
  virtual ConsoleDevice& TraceDevice() = 0;
  /// The system's code of the trace's first failed write, 0 for none.
  virtual int TraceFailure() const = 0;
};

/// A folder held open; every name is one entry of it.
class NightlyFolder {
 public:
  virtual ~NightlyFolder() = default;
  virtual SysResult Stat(NodeInfo* info) = 0;
  /// A look at the entry `name`, links not followed.
  virtual SysResult StatEntry(std::string_view name, NodeInfo* info) = 0;
  /// Opens the folder `name`; a link there is not followed (kLink).
  virtual SysResult OpenFolder(std::string_view name, std::unique_ptr<NightlyFolder>* out) = 0;
  virtual SysResult ReadLink(std::string_view name, std::string* target) = 0;
  /// Makes a new file `name`, readable and writable by its owner alone;
  /// kExists when the name is taken by anything.
  virtual SysResult CreateFile(std::string_view name, std::unique_ptr<NightlyFile>* out) = 0;
  /// Opens whatever is at `name` to look at it, without waiting (a FIFO)
  /// and without following a link (kLink).
  virtual SysResult OpenToLook(std::string_view name, std::unique_ptr<NightlyFile>* out) = 0;
  /// Opens the lock file `name`, made where missing; a link there is
  /// kLink, and nothing is waited for.
  virtual SysResult OpenLock(std::string_view name, std::unique_ptr<NightlyFile>* out) = 0;
  /// Opens `name` to write a trace into, made where missing and emptied;
  /// a FIFO waits for its reader (a stop signal ends the wait).
  virtual SysResult OpenTrace(std::string_view name, std::unique_ptr<NightlyFile>* out) = 0;
  /// Swaps the files at `a` and `b` in one step; kNotSupported where the
  /// file system cannot, kMissing when either is missing.
  virtual SysResult Exchange(std::string_view a, std::string_view b) = 0;
  /// Moves `from` to `to` unless `to` exists (kExists).
  virtual SysResult RenameNoReplace(std::string_view from, std::string_view to) = 0;
  /// Moves `from` over `to`.
  virtual SysResult Rename(std::string_view from, std::string_view to) = 0;
  virtual SysResult Remove(std::string_view name) = 0;
  /// The names of the folder's entries.
  virtual SysResult Names(std::vector<std::string>* names) = 0;
  /// Makes the folder `name` (an existing one will do).
  virtual SysResult MakeFolder(std::string_view name) = 0;
  /// Writes `text` as the whole of the file `name`, made where missing
  /// with the mode the umask leaves of 0666; a link there is not followed.
  virtual SysResult WriteWholeFile(std::string_view name, std::string_view text) = 0;
};

/// A user to run as.
struct NightlyUser {
  uint32_t id = 0;
  uint32_t group = 0;
  std::string name;
};

class NightlySystem {
 public:
  virtual ~NightlySystem() = default;
  /// The root folder, "/".
  virtual SysResult OpenRoot(std::unique_ptr<NightlyFolder>* out) = 0;
  /// The current folder, as a path from the root.
  virtual SysResult CurrentPath(std::string* path) = 0;
  virtual uint32_t EffectiveUser() = 0;
  /// The name of user `id`; its number where it has none.
  virtual std::string UserName(uint32_t id) = 0;
  /// The user `name` (a name or a number): kMissing when there is none.
  virtual SysResult FindUser(std::string_view name, NightlyUser* user) = 0;
  /// Becomes `user`: its groups, its group, then the user itself, each
  /// checked.
  virtual SysResult BecomeUser(const NightlyUser& user) = 0;
  /// The whole text of the configuration at `path`, at most `limit`
  /// bytes, read from the descriptor that showed a regular file; a file
  /// that is none is kOther with `*regular` false, a longer one kOther
  /// with `*too_long`.
  virtual SysResult ReadConfig(std::string_view path, std::size_t limit, std::string* text,
                               bool* regular, bool* too_long) = 0;
  /// The mode bits a new file gets from the umask (0666 less it).
  virtual uint32_t NewFileMode() = 0;
  /// Six characters of the name of a temporary file, hard to guess.
  virtual std::string RandomName() = 0;
  /// The system's message for `code`.
  virtual std::string ErrorText(int code) = 0;
  /// The number of the stop signal that came (HUP, INT, TERM, QUIT, USR1,
  /// USR2, ALRM, PIPE), 0 for none; a stop sets the platform's break too.
  virtual int StopSignal() = 0;
  /// The name of signal `number` without its SIG ("TERM").
  virtual std::string_view SignalName(int number) = 0;
  /// Makes the folder `path` and those above it where missing.
  virtual SysResult MakeFolders(std::string_view path) = 0;
  /// Opens the kernel's log to write records into (its TraceDevice).
  virtual SysResult OpenKernelLog(std::unique_ptr<NightlyFile>* out) = 0;
  /// Sets the umask of the files made from now on.
  virtual void SetUmask(uint32_t mask) = 0;
};

/// The real system; `StartNightly()` comes first.
NightlySystem& DefaultNightlySystem();

/// Prepares the platform for the runner: as StartPlatform, and the
/// handlers of the stop signals; a failure as StartPlatform's.
Status StartNightly();

}  // namespace veldrix
