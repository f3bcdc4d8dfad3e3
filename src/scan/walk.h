// Walking the tree of file areas: in every directory all subdirectories
// first, each whole subtree in turn, then the directory's own description
// files, in the order the operating system returns them.
#pragma once

#include <array>
#include <memory>

#include "platform/console.h"
#include "platform/env.h"
#include "platform/status.h"
#include "scan/line_reader.h"
#include "text/bounded_text.h"

namespace veldrix {

class TreeWalker {
 public:
  /// `list_file` is the open list, never read as a description file.
  TreeWalker(Env& env, Console& console, DescriptionReader& reader, FileId list_file);

  /// Walks `directory` (ending in the path separator) and every directory
  /// below it, reading each file whose name matches `mask`.
  Status WalkTree(const Text255& directory, const Text255& mask);
  /// Traces, opens, reads and closes one description file.
  Status ProcessCDFile(const Text255& path);
  /// Traces "OpenCDFile:" + path, opens the file and traces "Done.(CDFile)".
  Status OpenCDFile(const Text255& path, std::unique_ptr<SequentialFile>* cd_file);

 private:
  /// Every directory level adds at least a name character and a
  /// separator to a path of at most 255 characters.
  static constexpr int kMaxDepth = kMaxTextLength / 2 + 1;

  /// Takes `directory` onto the current path; false when it is already on
  /// it (a link loop) or the path is full.
  bool Enter(const Directory& directory);
  Status WalkSubdirectories(Directory& directory, const Text255& path, const Text255& mask);
  Status ReadMatchingFiles(Directory& directory, const Text255& path, const Text255& mask);

  Env& env_;
  Console& console_;
  DescriptionReader& reader_;
  FileId list_file_;
  /// Identities of the directories from the walk's start down to the one
  /// being walked.
  std::array<FileId, kMaxDepth> current_path_{};
  int depth_ = 0;
};

}  // namespace veldrix
