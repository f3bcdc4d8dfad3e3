// Walking the tree of file areas: in every directory all subdirectories
// first, each whole subtree in turn, then the directory's own description
// files, in the order the operating system returns them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/console.h"
#include "platform/env.h"
#include "platform/status.h"
#include "scan/line_reader.h"
#include "text/bounded_text.h"

namespace veldrix {

/// The directories a walk has entered, by identity: each is walked once,
/// by the first route the walk meets. Grows by one inode (8 bytes) per
/// directory, besides the vectors' spare capacity and one run start per
/// run. An insert first looks the inode up, O(log² n) comparisons (a
/// binary search in each run), then moves amortised O(log n) inodes in
/// the merges, in whatever order the inodes come.
class WalkedDirectories {
 public:
  /// Records `id`; false when it was recorded before. A directory whose
  /// identity cannot be told is always walked.
  bool Insert(const FileId& id);

 private:
  /// The inodes of one device, held as sorted runs in one vector, each run
  /// at most half as long as the run before it (a binary counter: a new
  /// inode is a run of its own, and the last two runs are merged while
  /// the last is at least as long as the one before). Every inode is thus
  /// merged at most log2 n times, and there are at most log2 n + 1 runs
  /// to search.
  class InodeSet {
   public:
    /// Records `inode`; false when it was recorded before.
    bool Insert(uint64_t inode);

   private:
    /// Runs up to this long are merged through a buffer on the stack.
    static constexpr std::size_t kStackMerge = 256;

    bool Contains(uint64_t inode) const;
    /// Merges the run that begins at `last`, the last, into the one
    /// before it, which begins at `before`.
    void MergeLastRuns(std::size_t before, std::size_t last);

    std::vector<uint64_t> inodes_;
    /// Where each run begins in `inodes_`; a run ends where the next
    /// begins, the last at the end.
    std::vector<std::size_t> run_starts_;
  };
  struct Device {
    uint64_t device;
    InodeSet inodes;
  };

  /// Few: usually one, one more per mounted file system the tree reaches.
  std::vector<Device> devices_;
};

class TreeWalker {
 public:
  /// `list_file` is the open list, never read as a description file; nor
  /// is the file standard output writes to.
  TreeWalker(Env& env, Console& console, DescriptionReader& reader, FileId list_file);

  /// Walks `directory` (ending in the path separator) and every directory
  /// below it, reading each file whose name matches `mask`. A directory
  /// this walker has walked before, on any route, is passed over.
  Status WalkTree(const Text255& directory, const Text255& mask);

 private:
  Status WalkSubdirectories(Directory& directory, const Text255& path, const Text255& mask);
  Status ReadMatchingFiles(Directory& directory, const Text255& path, const Text255& mask);
  /// Traces, opens, reads and closes one description file.
  Status ProcessCDFile(const Text255& path);
  /// Opens the file, traces "OpenCDFile:" + path and "Done.(CDFile)". A
  /// file that turns out to be one of the program's own is closed unread
  /// without a trace, and `*cd_file` stays empty.
  Status OpenCDFile(const Text255& path, std::unique_ptr<SequentialFile>* cd_file);
  bool IsOwnFile(const FileId& id) const;
  /// True when the entry `directory` returned last is one of the own files.
  bool IsOwnEntry(Directory& directory) const;

  Env& env_;
  Console& console_;
  DescriptionReader& reader_;
  /// The list file and the file standard output writes to.
  std::array<FileId, 2> own_files_;
  WalkedDirectories walked_;
};

}  // namespace veldrix
