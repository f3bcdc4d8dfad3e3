#include "scan/walked_directories.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace veldrix {

bool WalkedDirectories::InodeSet::Contains(uint64_t inode) const {
  const auto begin = inodes_.begin();
  for (std::size_t run = 0; run < run_starts_.size(); ++run) {
    const std::size_t end = run + 1 < run_starts_.size() ? run_starts_[run + 1] : inodes_.size();
    if (std::binary_search(begin + static_cast<std::ptrdiff_t>(run_starts_[run]),
                           begin + static_cast<std::ptrdiff_t>(end), inode)) {
      return true;
    }
  }
  return false;
}

void WalkedDirectories::InodeSet::MergeLastRuns(std::size_t before, std::size_t last) {
  const std::size_t end = inodes_.size();
  if (end - last > kStackMerge) {
    // A long run: the merge borrows a buffer of the last run's length when
    // it can have one, and merges in place, more slowly, when it cannot.
    const auto begin = inodes_.begin();
    std::inplace_merge(begin + static_cast<std::ptrdiff_t>(before),
                       begin + static_cast<std::ptrdiff_t>(last), inodes_.end());
    return;
  }
  // Most merges are of short runs, done without the heap: the last run is
  // set aside and the two are merged from the back, the larger inode first.
  std::array<uint64_t, kStackMerge> aside;
  const std::size_t count = end - last;
  std::copy(inodes_.begin() + static_cast<std::ptrdiff_t>(last), inodes_.end(), aside.begin());
  std::size_t to = end;      // one past the place to fill next
  std::size_t from = last;   // one past the next inode of the run before
  std::size_t left = count;  // one past the next inode set aside
  while (left > 0) {
    if (from > before && inodes_[from - 1] > aside[left - 1]) {
      inodes_[--to] = inodes_[--from];
    } else {
      inodes_[--to] = aside[--left];
    }
  }
}

bool WalkedDirectories::InodeSet::Insert(uint64_t inode) {
  if (Contains(inode)) return false;
  run_starts_.push_back(inodes_.size());
  inodes_.push_back(inode);
  while (run_starts_.size() >= 2) {
    const std::size_t last = run_starts_.back();
    const std::size_t before = run_starts_[run_starts_.size() - 2];
    if (inodes_.size() - last < last - before) break;
    MergeLastRuns(before, last);
    run_starts_.pop_back();
  }
  return true;
}

void WalkedDirectories::Insert(const FileId& id, bool through_link, bool* first, bool* own_route) {
  *first = true;
  *own_route = false;
  if (!id.valid) return;
  Device* device = nullptr;
  for (Device& d : devices_) {
    if (d.device == id.device) device = &d;
  }
  if (device == nullptr) {
    devices_.push_back(Device{id.device, InodeSet{}, InodeSet{}});
    device = &devices_.back();
  }
  *first = device->inodes.Insert(id.inode);
  if (!*first) {
    *own_route = !device->through_links.Contains(id.inode);
  } else if (through_link) {
    device->through_links.Insert(id.inode);
  }
}

}  // namespace veldrix
