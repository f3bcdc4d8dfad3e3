#include "scan/walk.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "scan/wildcard.h"

namespace veldrix {
namespace {

constexpr std::string_view kAllNames = "*.*";

/// True when texts of these lengths joined stay within 255 characters.
constexpr bool Fits(std::size_t length) {
  return length <= static_cast<std::size_t>(kMaxTextLength);
}

constexpr std::size_t Length(const Text255& text) {
  return static_cast<std::size_t>(text.length());
}

/// Hands every entry of `directory` to `visit`, in the order of the
/// search; stops at the first failure of either.
template <typename Visit>
Status ForEachEntry(Directory& directory, Visit&& visit) {
  DirEntry entry;
  for (;;) {
    bool found = false;
    VX_RETURN_IF_ERROR(directory.Next(&entry, &found));
    if (!found) return Status::Ok();
    VX_RETURN_IF_ERROR(visit(entry));
  }
}

}  // namespace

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

bool WalkedDirectories::Insert(const FileId& id) {
  if (!id.valid) return true;
  for (Device& device : devices_) {
    if (device.device == id.device) return device.inodes.Insert(id.inode);
  }
  devices_.push_back(Device{id.device, InodeSet{}});
  return devices_.back().inodes.Insert(id.inode);
}

TreeWalker::TreeWalker(Env& env, Console& console, DescriptionReader& reader, FileId list_file)
    : env_(env),
      console_(console),
      reader_(reader),
      own_files_{list_file, env.StandardOutput().Id()} {}

bool TreeWalker::IsOwnFile(const FileId& id) const {
  return id.valid && std::find(own_files_.begin(), own_files_.end(), id) != own_files_.end();
}

bool TreeWalker::IsOwnEntry(Directory& directory) const {
  // The cheap test first: most entries are told apart from the own files
  // by what the listing holds, without a look at the file itself.
  std::optional<FileId> entry;
  for (const FileId& own : own_files_) {
    if (!own.valid || !directory.EntryCouldBe(own)) continue;
    if (!entry) entry = directory.EntryId();
    if (*entry == own) return true;
  }
  return false;
}

Status TreeWalker::WalkTree(const Text255& directory, const Text255& mask) {
  // A pattern path longer than 255 characters names nothing: that search
  // finds no entry.
  const bool subdirectory_pass = Fits(Length(directory) + kAllNames.size());
  const bool file_pass = Fits(Length(directory) + Length(mask));
  if (!subdirectory_pass && !file_pass) return Status::Ok();

  // The first search tells which directory this is; one already walked on
  // another route is passed over.
  std::unique_ptr<Directory> search;
  VX_RETURN_IF_ERROR(env_.OpenDirectory(directory.view(), &search));
  if (search == nullptr || !walked_.Insert(search->Id())) return Status::Ok();

  if (subdirectory_pass) {
    VX_RETURN_IF_ERROR(WalkSubdirectories(*search, directory, mask));
    if (!file_pass) return Status::Ok();
    // The file search lists the same directory again, the one recorded as
    // walked, not whatever its path names by now.
    VX_RETURN_IF_ERROR(search->Rewind());
  }
  return ReadMatchingFiles(*search, directory, mask);
}

Status TreeWalker::WalkSubdirectories(Directory& directory, const Text255& path,
                                      const Text255& mask) {
  const char separator = env_.PathSeparator();
  return ForEachEntry(directory, [&](const DirEntry& entry) {
    // The subdirectory search leaves out hidden and system entries.
    if ((entry.attributes & attr::kDirectory) == 0) return Status::Ok();
    if ((entry.attributes & (attr::kHidden | attr::kSystem)) != 0) return Status::Ok();
    if (!Fits(Length(path) + entry.name.size() + 1)) return Status::Ok();
    return WalkTree(Join(path, entry.name, separator), mask);
  });
}

Status TreeWalker::ReadMatchingFiles(Directory& directory, const Text255& path,
                                     const Text255& mask) {
  const char separator = env_.PathSeparator();
  return ForEachEntry(directory, [&](const DirEntry& entry) {
    if (!entry.regular_file) return Status::Ok();
    if (!MatchesMask(entry.name, mask.view(), separator)) return Status::Ok();
    if (!Fits(Length(path) + entry.name.size())) return Status::Ok();
    // The program's own files are never read back as description files.
    if (IsOwnEntry(directory)) return Status::Ok();
    return ProcessCDFile(Join(path, entry.name));
  });
}

Status TreeWalker::ProcessCDFile(const Text255& path) {
  std::unique_ptr<SequentialFile> cd_file;
  VX_RETURN_IF_ERROR(OpenCDFile(path, &cd_file));
  if (cd_file == nullptr) return Status::Ok();  // closed unread
  const Status read = reader_.ReadCDFile(*cd_file);
  // The file is closed even after a failed read; the first failure counts.
  const Status close = cd_file->Close();
  return read.ok() ? close : read;
}

Status TreeWalker::OpenCDFile(const Text255& path, std::unique_ptr<SequentialFile>* cd_file) {
  // The open comes before the trace so that a name swapped for one of the
  // program's own files since the search (a link to the list) is closed
  // unread, as quietly as a file the search passes over. An open that
  // fails is reported after the trace line, as the trace shows it.
  std::unique_ptr<SequentialFile> file;
  const Status opened = env_.OpenSequentialFile(path.view(), &file);
  if (opened.ok() && IsOwnFile(file->Id())) return file->Close();
  VX_RETURN_IF_ERROR(console_.Write("OpenCDFile:"));
  VX_RETURN_IF_ERROR(console_.WritePath(path.view()));
  VX_RETURN_IF_ERROR(console_.WriteLineEnd());
  VX_RETURN_IF_ERROR(opened);
  *cd_file = std::move(file);
  return console_.WriteLine("Done.(CDFile)");
}

}  // namespace veldrix
