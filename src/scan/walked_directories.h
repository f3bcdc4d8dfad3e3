// The record of the directories a walk has entered, by identity, so that
// each is walked once, by the first route the walk meets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/env.h"

namespace veldrix {

/// The directories a walk has entered, by identity: each is walked once,
/// by the first route the walk meets. Grows by one inode (8 bytes) per
/// directory, besides the vectors' spare capacity and one run start per
/// run. An insert first looks the inode up, O(log² n) comparisons (a
/// binary search in each run), then moves amortised O(log n) inodes in
/// the merges, in whatever order the inodes come.
class WalkedDirectories {
 public:
  /// Records `id`; `*first` is false when it was recorded before. A
  /// directory whose identity cannot be told is always first. Memory the
  /// record cannot get is thrown (base/memory.h).
  void Insert(const FileId& id, bool* first) {
    bool own_route = false;
    Insert(id, false, first, &own_route);
  }
  /// Records `id`, reached through a link when `through_link`; when it
  /// was recorded before (`*first` false), `*own_route` tells whether it
  /// was reached then through its own entry, no link.
  void Insert(const FileId& id, bool through_link, bool* first, bool* own_route);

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
    bool Contains(uint64_t inode) const;

   private:
    /// Runs up to this long are merged through a buffer on the stack.
    static constexpr std::size_t kStackMerge = 256;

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
    /// Those of `inodes` first reached through a link: few.
    InodeSet through_links;
  };

  /// Few: usually one, one more per mounted file system the tree reaches.
  std::vector<Device> devices_;
};

}  // namespace veldrix
