// A file opened for reading by its path, for the tests: the program itself
// opens description files only relative to the folder it lists.
#pragma once

#include <memory>
#include <string_view>

#include "platform/env.h"

namespace veldrix::testing {

/// Opens the file at `path` through `env` as the walk opens a description
/// file: its folder (Env::OpenDirectory, "." for a bare name), then the
/// file in it (Directory::OpenFile). A folder that cannot be opened is
/// its failure; an open that finds no file of a disk fails with 5.
inline Status OpenThroughFolder(Env& env, std::string_view path,
                                std::unique_ptr<SequentialFile>* out) {
  out->reset();
  const std::size_t cut = path.find_last_of(env.PathSeparator() == '/' ? "/" : "/\\");
  const std::string_view folder =
      cut == std::string_view::npos ? std::string_view(".") : path.substr(0, cut == 0 ? 1 : cut);
  const std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
  std::unique_ptr<Directory> directory;
  VX_RETURN_IF_ERROR(env.OpenDirectory(folder, &directory));
  VX_RETURN_IF_ERROR(directory->OpenFile(name, out));
  if (*out == nullptr) return Status::Error(err::kAccessDenied, Op::kOpen);
  return Status::Ok();
}

}  // namespace veldrix::testing
