// The platform layer: every operating-system service the program uses.
//
// The rest of the program sees only these interfaces. `Env::Default()` is
// the real one (env_posix.cc, env_windows.cc), made ready once by
// `StartPlatform()`; tests hand in their own. Failures come back as Status
// values carrying the run-time error number.
//
// Who attaches a path to a failure: a call given a path (Env's
// CreateWritableFile and OpenDirectory, and the list file's own writes and
// close) attaches that path, on both systems alike.
// A call given only a name relative to an open Directory, and the reads of
// a Directory or SequentialFile, attach none: they do not hold the whole
// path, and the walk, which does, attaches it (Status::At keeps the first
// path a failure is given).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "base/status.h"

namespace veldrix {

/// A calendar date of the local clock.
struct CivilDate {
  int year = 0;   // full year, such as 1994
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to 31
};

/// The system clock and the local calendar.
class Clock {
 public:
  virtual ~Clock() = default;
  /// Seconds since 1970-01-01 00:00 UTC, read afresh on every call (a cheap
  /// call: no calendar work).
  virtual int64_t Now() = 0;
  /// The local date at `time`. `*next_day` gets the first second of the
  /// following local day, wherever summer time or a change of zone puts
  /// that midnight (a local day is not always 86400 seconds long).
  virtual CivilDate LocalDate(int64_t time, int64_t* next_day) = 0;
};

/// Identity of a file on its device, to tell whether two names lead to the
/// same file.
struct FileId {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool valid = false;
  friend bool operator==(const FileId&, const FileId&) = default;
};

/// Attribute bits of a directory entry.
namespace attr {
inline constexpr uint8_t kHidden = 0x02;
inline constexpr uint8_t kSystem = 0x04;
inline constexpr uint8_t kDirectory = 0x10;
}  // namespace attr

struct DirEntry {
  /// The entry's name; valid until the next call of Directory::Next.
  std::string_view name;
  /// Attribute bits; kDirectory for directories and links to directories.
  uint8_t attributes = 0;
  /// A regular file, links followed. Directories, FIFOs, sockets, devices
  /// and dangling links are not.
  bool regular_file = false;
  /// A link whose target cannot be looked at: it is gone (a disc not
  /// mounted) or refused. Neither file nor directory.
  bool unfollowed_link = false;
  /// The entry is a link: what it leads to is not the entry's own file.
  bool link = false;
};

class SequentialFile;

/// How many first bytes of an existing file CreateWritableFile hands to
/// its test.
inline constexpr std::size_t kReplaceableHead = 256;
/// The test CreateWritableFile makes of an existing regular file's first
/// bytes: true when the file may be emptied.
using Replaceable = bool(std::string_view head);

/// A pass over the entries of one directory, in the order the operating
/// system returns them ("." and ".." never come back); Rewind begins
/// another pass over the same directory.
class Directory {
 public:
  virtual ~Directory() = default;
  /// The directory's own identity.
  virtual FileId Id() const = 0;
  /// The next entry into `*entry` and true into `*found`; false into
  /// `*found` when there are no more. A listing that fails part way is an
  /// error (lack of resources, a device fault), not its end.
  virtual Status Next(DirEntry* entry, bool* found) = 0;
  /// Identity of the entry last returned by Next (links followed); an
  /// invalid FileId when it cannot be told.
  virtual FileId EntryId() = 0;
  /// False only when the entry last returned by Next is certainly not the
  /// file `id`; true when it may be (EntryId then tells). Where the listing
  /// itself holds enough to tell (the inode in a POSIX directory entry),
  /// this costs no system call, unlike EntryId.
  virtual bool EntryCouldBe(const FileId& /*id*/) { return true; }
  /// Goes back to the first entry of the directory open here (not of
  /// whatever its path names now), listed afresh. A rewind that fails is
  /// an error, never a listing that looks empty.
  virtual Status Rewind() = 0;
  /// Opens the subdirectory `name`, an entry of this directory, for a pass
  /// of its own, relative to this directory: no path is built for it, so
  /// the depth of a tree has no limit. Fails as Env::OpenDirectory does:
  /// 2 or 3 when the entry has gone or is no directory any more, 5 when it
  /// is refused, `*out` left empty.
  virtual Status OpenSubdirectory(std::string_view name, std::unique_ptr<Directory>* out) = 0;
  /// Opens the file `name`, an entry of this directory, for reading,
  /// relative to this directory, with the checks every description file
  /// gets (only a regular file is read), and fails as an open of its path
  /// would. A file that opens as no file of a disk (a pipe, a device put
  /// where a file was listed) is passed over: Ok with `*out` left empty,
  /// where the platform's listing cannot tell such a file from a regular
  /// one.
  virtual Status OpenFile(std::string_view name, std::unique_ptr<SequentialFile>* out) = 0;
  /// The second look at `name`, an entry of this directory, after its
  /// open as a subdirectory failed: true when the name leads to no
  /// directory any more (it was removed, or put in the place of something
  /// else, since the listing). A look that fails for any other reason is
  /// false: the name is still there, and its search could not begin.
  virtual bool EntryGone(std::string_view /*name*/) { return false; }
};

/// A file open for reading, up to the size it had when it was opened: what
/// is appended while it is read is not read (so a file that grows as fast
/// as it is read cannot make a run endless), and a file that shrinks ends
/// where its data ends.
class SequentialFile {
 public:
  virtual ~SequentialFile() = default;
  /// Reads up to `n` bytes; `*got` is 0 at the end of the file.
  virtual Status Read(char* buffer, std::size_t n, std::size_t* got) = 0;
  virtual Status Close() = 0;
  /// Identity of the file actually opened; an invalid FileId when it
  /// cannot be told.
  virtual FileId Id() const { return FileId{}; }
  /// True into `*changed` when the file's size or modification time now
  /// differ from those at its open: it was rewritten while it was read.
  virtual Status Changed(bool* changed) {
    *changed = false;
    return Status::Ok();
  }
};

/// A file open for writing, written through a buffer.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  virtual Status Append(std::string_view data) = 0;
  /// Flushes and closes; both are checked. A file whose name is gone by
  /// then (it or its folder was removed while it was written: its path no
  /// longer leads to it, whatever its link count says) fails with 2 after
  /// its close: it is no longer there to be read.
  virtual Status Close() = 0;
  virtual FileId Id() const = 0;
};

/// Standard output as a byte stream.
class ConsoleDevice {
 public:
  virtual ~ConsoleDevice() = default;
  /// Writes all of `data` or fails.
  virtual Status Write(std::string_view data) = 0;
  /// True when standard output is a terminal.
  virtual bool IsTerminal() const = 0;
  /// Discards keys typed ahead when standard input is a terminal.
  virtual void DiscardPendingInput() = 0;
  /// Identity of the file standard output writes to when that is a regular
  /// file; an invalid FileId otherwise.
  virtual FileId Id() const { return FileId{}; }
  /// True when the device is a terminal that shows UTF-8 text in its own
  /// characters whatever its code page (a Windows console, written as
  /// UTF-16): a path is then shown in its own characters.
  virtual bool ShowsPathCharacters() const { return false; }
};

/// Set when Ctrl-Break (SIGINT) arrives; the console reads it before every
/// write, inline. Lock-free, so that a signal handler (POSIX) or the console
/// control thread (Windows) may set it.
using BreakFlag = std::atomic<bool>;
static_assert(BreakFlag::is_always_lock_free);

class Env : public Clock {
 public:
  /// The real platform; `StartPlatform()` comes first.
  static Env& Default();

  /// The flag the Ctrl-Break handler sets.
  virtual const BreakFlag& CtrlBreak() const = 0;

  virtual char PathSeparator() const = 0;
  virtual ConsoleDevice& StandardOutput() = 0;
  /// Writes a message to standard error, unbuffered; failures are ignored.
  virtual void WriteStandardError(std::string_view text) = 0;
  /// The system's own message, one line, for `code`, a Status's
  /// system_code(), written into `buffer` (`size` bytes); empty where the
  /// platform has none.
  virtual std::string_view ErrorText(int /*code*/, char* /*buffer*/, std::size_t /*size*/) {
    return {};
  }

  /// Creates or empties the file at `path` for writing. An existing
  /// regular file is emptied only when it is empty or `replaceable` holds
  /// for its first bytes (at most kReplaceableHead of them, all when the
  /// file is shorter); any other is left untouched and the create fails
  /// with 80 (err::kFileExists). FIFOs and devices are opened as they are.
  virtual Status CreateWritableFile(std::string_view path, Replaceable* replaceable,
                                    std::unique_ptr<WritableFile>* out) = 0;
  /// Opens a directory for one pass over its entries, at any length of
  /// `path`. A directory that does not exist or is no directory (2 or 3)
  /// and one that is refused (5) fail with `*out` left empty, as does any
  /// other failure (lack of descriptors 4, of memory 203, a device fault
  /// 161); the caller tells the first kinds, searches that find nothing
  /// (FindsNothing), from the others, which stop the run.
  virtual Status OpenDirectory(std::string_view path, std::unique_ptr<Directory>* out) = 0;
};

/// True for the failures of a directory search that mean it finds nothing:
/// not found, path not found, access denied.
constexpr bool FindsNothing(const Status& status) {
  return status.number() == err::kFileNotFound || status.number() == err::kPathNotFound ||
         status.number() == err::kAccessDenied;
}

/// Prepares the real platform once, before `Env::Default()` is used: the
/// Ctrl-Break handler (unless Ctrl-Break was ignored when the program
/// started), a closed pipe and the file-size limit reported by the write
/// that meets them, the local time zone, and on POSIX the stack the run
/// uses, reserved at once: when it cannot be had, Status::OutOfMemory(),
/// and the program stops before its run.
Status StartPlatform();

}  // namespace veldrix
