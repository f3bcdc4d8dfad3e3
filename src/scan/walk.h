// Walking the tree of file areas: in every directory all subdirectories
// first, each whole subtree in turn, then the directory's own description
// files, in the order the operating system returns them.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "platform/console.h"
#include "platform/env.h"
#include "platform/status.h"
#include "scan/line_reader.h"
#include "text/bounded_text.h"

namespace veldrix {

/// The directories a walk has entered, by identity: each is walked once,
/// by the first route the walk meets. Grows by one entry per directory.
class WalkedDirectories {
 public:
  /// Records `id`; false when it was recorded before. A directory whose
  /// identity cannot be told is always walked.
  bool Insert(const FileId& id);

 private:
  std::vector<FileId> sorted_;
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

  Env& env_;
  Console& console_;
  DescriptionReader& reader_;
  /// The list file and the file standard output writes to.
  std::array<FileId, 2> own_files_;
  WalkedDirectories walked_;
};

}  // namespace veldrix
