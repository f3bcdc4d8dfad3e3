// Walking the tree of file areas: in every directory all subdirectories
// first, each whole subtree in turn, then the directory's own description
// files, in the order the operating system returns them.
#pragma once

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
  Env& env_;
  Console& console_;
  DescriptionReader& reader_;
  FileId list_file_;
};

}  // namespace veldrix
