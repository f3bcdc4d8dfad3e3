// Walking the tree of file areas: in every directory all subdirectories
// first, each whole subtree in turn, then the directory's own description
// files, in the order the operating system returns them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/status.h"
#include "console/console.h"
#include "console/report.h"
#include "platform/env.h"
#include "scan/line_reader.h"
#include "scan/walked_directories.h"

namespace veldrix {

/// The path of the directory being walked: it grows by a name and a
/// separator as the walk goes down and is cut back as it comes up, so one
/// buffer serves the whole walk at any depth. Memory it cannot get is
/// error 203.
class WalkPath {
 public:
  Status Append(std::string_view part);
  Status Append(char c) { return Append(std::string_view(&c, 1)); }
  /// Keeps the first `length` bytes (at most size()).
  void Truncate(std::size_t length) { text_.resize(length); }
  std::size_t size() const { return text_.size(); }
  std::string_view view() const { return text_; }

 private:
  std::string text_;
};

class TreeWalker {
 public:
  /// `list_file` is the open list, never read as a description file; nor
  /// is the file standard output writes to. Warnings go to `report`.
  TreeWalker(Env& env, Console& console, DescriptionReader& reader, Report& report,
             FileId list_file);

  /// Walks `path` and every directory below it, reading each file whose
  /// name matches `mask`; `path` gets its final separator when it lacks
  /// one (an empty path is the root). A directory this walker has walked
  /// before, on any route, is passed over. Standard error tells of a path
  /// not found, of every directory whose search is refused, of a link not
  /// followed, of a list passed over, of a description file in which no
  /// date could be read, of one changed while it was read, and of a walk
  /// that opened no description file. A failure names the path it was on.
  ///
  /// The walk holds one frame per level (the open directory and where its
  /// path ends), no stack of calls: its memory per level is one Directory
  /// and its descriptor, at any depth.
  Status WalkTree(std::string_view path, std::string_view mask);

 private:
  /// One directory of the way down.
  struct Frame {
    std::unique_ptr<Directory> directory;
    /// The length of the directory's path, its final separator included.
    std::size_t path_length = 0;
    /// The subdirectories are walked; the file pass is under way.
    bool file_pass = false;
  };

  /// Opens the directory `path_` names (Path itself, or the subdirectory
  /// `name` of `parent`) and makes it the deepest frame, unless it was
  /// walked before. A search that finds nothing is told and passed over.
  Status Enter(Directory* parent, std::string_view name);
  /// One step of the walk at the deepest frame: into its next
  /// subdirectory, or, after the last one, its description files, after
  /// which the frame is done.
  Status Step();
  /// The next entry of `directory` that the subdirectory search returns:
  /// a directory, neither hidden nor system; false into `*found` after
  /// the last. Tells of each link not followed on the way.
  Status NextSubdirectory(Directory& directory, DirEntry* entry, bool* found);
  Status ReadMatchingFiles(Directory& directory);
  /// Traces, opens, reads and closes the description file `name` of
  /// `directory`, whose path `path_` holds.
  Status ProcessCDFile(Directory& directory, std::string_view name);
  /// Opens the file, traces "OpenCDFile:" + path and "Done.(CDFile)". A
  /// file that turns out to be one of the program's own is closed unread
  /// without a trace, and `*cd_file` stays empty.
  Status OpenCDFile(Directory& directory, std::string_view name,
                    std::unique_ptr<SequentialFile>* cd_file);
  bool IsOwnFile(const FileId& id) const;
  /// True when the entry `directory` returned last is one of the own files.
  bool IsOwnEntry(Directory& directory) const;
  /// `failed`, a failure of the search of the directory `path_` names (its
  /// open, its listing, its rewind, a look at one of its entries), as the
  /// stop tells it: "cannot list directory" and that path. Marked here, the
  /// one caller of every search, for every platform alike.
  Status ListingFailure(Status failed) const {
    return std::move(failed).Listing().At(path_.view());
  }

  Env& env_;
  Console& console_;
  DescriptionReader& reader_;
  Report& report_;
  /// The list file and the file standard output writes to.
  std::array<FileId, 2> own_files_;
  WalkedDirectories walked_;
  WalkPath path_;
  std::vector<Frame> frames_;
  std::string_view mask_;
  /// Description files opened by this walk.
  uint64_t files_opened_ = 0;
};

}  // namespace veldrix
