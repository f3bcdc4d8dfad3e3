#include "scan/walk.h"

#include <cstddef>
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

}  // namespace

TreeWalker::TreeWalker(Env& env, Console& console, DescriptionReader& reader, FileId list_file)
    : env_(env), console_(console), reader_(reader), list_file_(list_file) {}

bool TreeWalker::Enter(const Directory& directory) {
  const FileId id = directory.Id();
  if (id.valid) {
    for (int i = 0; i < depth_; ++i) {
      if (current_path_[static_cast<std::size_t>(i)] == id) return false;
    }
  }
  if (depth_ == kMaxDepth) return false;
  current_path_[static_cast<std::size_t>(depth_++)] = id;
  return true;
}

Status TreeWalker::WalkTree(const Text255& directory, const Text255& mask) {
  // A pattern path longer than 255 characters names nothing: that search
  // finds no entry.
  const bool search_subdirectories = Fits(Length(directory) + kAllNames.size());
  const bool search_files = Fits(Length(directory) + Length(mask));
  if (!search_subdirectories && !search_files) return Status::Ok();

  const int depth = depth_;
  bool entered = false;
  Status status;
  std::unique_ptr<Directory> search;
  if (search_subdirectories && env_.OpenDirectory(directory.view(), &search)) {
    if (!Enter(*search)) return Status::Ok();
    entered = true;
    status = WalkSubdirectories(*search, directory, mask);
    search.reset();
  }
  if (status.ok() && search_files && env_.OpenDirectory(directory.view(), &search)) {
    if (entered || Enter(*search)) {
      status = ReadMatchingFiles(*search, directory, mask);
    }
  }
  depth_ = depth;
  return status;
}

Status TreeWalker::WalkSubdirectories(Directory& directory, const Text255& path,
                                      const Text255& mask) {
  const char separator = env_.PathSeparator();
  DirEntry entry;
  while (directory.Next(&entry)) {
    // The subdirectory search leaves out hidden and system entries.
    if ((entry.attributes & attr::kDirectory) == 0) continue;
    if ((entry.attributes & (attr::kHidden | attr::kSystem)) != 0) continue;
    if (entry.name.empty() || IsSelfOrParent(entry.name)) continue;
    if (!Fits(Length(path) + entry.name.size() + 1)) continue;
    VX_RETURN_IF_ERROR(WalkTree(Join(path, entry.name, separator), mask));
  }
  return Status::Ok();
}

Status TreeWalker::ReadMatchingFiles(Directory& directory, const Text255& path,
                                     const Text255& mask) {
  const char separator = env_.PathSeparator();
  DirEntry entry;
  while (directory.Next(&entry)) {
    if (!entry.regular_file) continue;
    if (!MatchesMask(entry.name, mask.view(), separator)) continue;
    if (!Fits(Length(path) + entry.name.size())) continue;
    // The open list file is never read back as a description file.
    if (list_file_.valid && directory.EntryId() == list_file_) continue;
    VX_RETURN_IF_ERROR(ProcessCDFile(Join(path, entry.name)));
  }
  return Status::Ok();
}

Status TreeWalker::ProcessCDFile(const Text255& path) {
  std::unique_ptr<SequentialFile> cd_file;
  VX_RETURN_IF_ERROR(OpenCDFile(path, &cd_file));
  const Status read = reader_.ReadCDFile(*cd_file);
  // The file is closed even after a failed read; the first failure counts.
  const Status close = cd_file->Close();
  return read.ok() ? close : read;
}

Status TreeWalker::OpenCDFile(const Text255& path, std::unique_ptr<SequentialFile>* cd_file) {
  VX_RETURN_IF_ERROR(console_.Write("OpenCDFile:"));
  VX_RETURN_IF_ERROR(console_.WriteOutside(path.view()));
  VX_RETURN_IF_ERROR(console_.WriteLineEnd());
  VX_RETURN_IF_ERROR(env_.OpenSequentialFile(path.view(), cd_file));
  return console_.WriteLine("Done.(CDFile)");
}

}  // namespace veldrix
