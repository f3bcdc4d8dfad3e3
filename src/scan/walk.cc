#include "scan/walk.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "scan/wildcard.h"

namespace veldrix {

// The walk's path, frames and record grow in the standard library's
// containers: memory they cannot get is thrown, and ends the run at its
// boundary (base/memory.h).

// Out of line: it runs once per folder and file, and inlined into the
// walk's step it cost the reading of every line 1 % more instructions
// (callgrind, the benchmark tree).
#ifdef _MSC_VER
#define VX_OUT_OF_LINE __declspec(noinline)
#else
#define VX_OUT_OF_LINE [[gnu::noinline]]
#endif
VX_OUT_OF_LINE void WalkPath::Append(std::string_view part) { text_.append(part); }
#undef VX_OUT_OF_LINE

TreeWalker::TreeWalker(Env& env, Console& console, DescriptionReader& reader, Report& report,
                       FileId list_file)
    : env_(env),
      console_(console),
      reader_(reader),
      report_(report),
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

Status TreeWalker::WalkTree(std::string_view path, std::string_view mask) {
  const char separator = env_.PathSeparator();
  mask_ = mask;
  files_opened_ = 0;
  frames_.clear();
  path_.Truncate(0);
  path_.Append(path);
  // A Path that ends in a separator keeps it as it is: '/' separates on
  // Windows too.
  if (path.empty() || (path.back() != separator && path.back() != '/')) {
    path_.Append(separator);
  }

  VX_RETURN_IF_ERROR(Enter(nullptr, {}, false));
  // Not searched: not found, refused, or walked before.
  if (frames_.empty()) return Status::Ok();
  while (!frames_.empty()) VX_RETURN_IF_ERROR(Step());
  if (files_opened_ == 0) report_.NoDescriptionFileMatched(mask_);
  return Status::Ok();
}

Status TreeWalker::Enter(Directory* parent, std::string_view name, bool through_link) {
  // A Ctrl-Break takes effect here too, so that a walk that writes nothing
  // to the console can be stopped.
  VX_RETURN_IF_ERROR(console_.CheckBreak());
  std::unique_ptr<Directory> directory;
  const Status opened = parent == nullptr ? env_.OpenDirectory(path_.view(), &directory)
                                          : parent->OpenSubdirectory(name, &directory);
  if (!opened.ok()) {
    if (!FindsNothing(opened)) return ListingFailure(opened);
    if (parent == nullptr) {
      if (opened.number() == err::kAccessDenied) {
        report_.DirectoryNotSearched(path_.view());
      } else {
        report_.PathNotFound(path_.view());
      }
      return Status::Ok();
    }
    // A subdirectory that has gone, or is no directory any more, since
    // its listing is passed over without a word; a second look tells. One
    // still there whose search cannot begin (refused, or a name the
    // system cannot use) is told.
    if (opened.number() != err::kAccessDenied && parent->EntryGone(name)) return Status::Ok();
    // A directory not searched met on several routes is told of once.
    bool first = true;
    walked_.Insert(parent->EntryId(), &first);
    if (first) report_.DirectoryNotSearched(path_.view());
    return Status::Ok();
  }
  // One already walked on another route is passed over: told when both
  // routes are the directory's own entries (a bind mount, or a file
  // system that gives two directories one inode number), silent when
  // either is a link.
  bool first = false;
  bool own_route = false;
  walked_.Insert(directory->Id(), through_link, &first, &own_route);
  if (!first) {
    if (!through_link && own_route) report_.DirectorySearchedBefore(path_.view());
    return Status::Ok();
  }
  frames_.push_back(Frame{std::move(directory), path_.size(), false});
  return Status::Ok();
}

Status TreeWalker::Step() {
  Frame& frame = frames_.back();
  path_.Truncate(frame.path_length);
  Directory& directory = *frame.directory;
  if (!frame.file_pass) {
    DirEntry entry;
    bool found = false;
    if (Status next = NextSubdirectory(directory, &entry, &found); !next.ok()) {
      return ListingFailure(std::move(next));
    }
    if (found) {
      path_.Append(entry.name);
      path_.Append(env_.PathSeparator());
      // The frame may move once the subdirectory is entered: this step
      // ends here.
      return Enter(&directory, entry.name, entry.link);
    }
    // The file search lists the same directory again, the one recorded as
    // walked, not whatever its path names by now.
    frame.file_pass = true;
    if (Status rewound = directory.Rewind(); !rewound.ok()) {
      return ListingFailure(std::move(rewound));
    }
  }
  VX_RETURN_IF_ERROR(ReadMatchingFiles(directory));
  frames_.pop_back();
  return Status::Ok();
}

Status TreeWalker::NextSubdirectory(Directory& directory, DirEntry* entry, bool* found) {
  for (;;) {
    VX_RETURN_IF_ERROR(directory.Next(entry, found));
    if (!*found) return Status::Ok();
    // Told of in this pass, which meets every entry first.
    if (entry->unfollowed_link) {
      const std::size_t length = path_.size();
      path_.Append(entry->name);
      report_.LinkNotFollowed(path_.view());
      path_.Truncate(length);
      continue;
    }
    // The subdirectory search leaves out hidden and system entries.
    if ((entry->attributes & attr::kDirectory) == 0) continue;
    if ((entry->attributes & (attr::kHidden | attr::kSystem)) == 0) return Status::Ok();
  }
}

Status TreeWalker::ReadMatchingFiles(Directory& directory) {
  const char separator = env_.PathSeparator();
  const std::size_t length = path_.size();
  DirEntry entry;
  for (;;) {
    bool found = false;
    path_.Truncate(length);
    if (Status next = directory.Next(&entry, &found); !next.ok()) {
      return ListingFailure(std::move(next));
    }
    if (!found) return Status::Ok();
    if (!entry.regular_file) continue;
    if (!MatchesMask(entry.name, mask_, separator)) continue;
    // The program's own files are never read back as description files.
    if (IsOwnEntry(directory)) continue;
    path_.Append(entry.name);
    VX_RETURN_IF_ERROR(ProcessCDFile(directory, entry.name));
  }
}

Status TreeWalker::ProcessCDFile(Directory& directory, std::string_view name) {
  std::unique_ptr<SequentialFile> cd_file;
  // A failure of the file's own is on its path; one of the list or the
  // console names its own.
  if (Status opened = OpenCDFile(directory, name, &cd_file); !opened.ok()) {
    return std::move(opened).At(path_.view()).About(Subject::kDescriptionFile);
  }
  if (cd_file == nullptr) return Status::Ok();  // closed unread
  bool list = false;
  Status read = reader_.ReadCDFile(*cd_file, &list, path_.view());
  if (read.ok() && !list && reader_.NoDateRead()) report_.NoDateRead(path_.view());
  bool changed = false;
  if (read.ok() && !list) read = cd_file->Changed(&changed);
  // The file is closed even after a failed read; the first failure counts.
  Status close = cd_file->Close();
  if (!read.ok()) return std::move(read).At(path_.view()).About(Subject::kDescriptionFile);
  if (!close.ok()) return std::move(close).At(path_.view()).About(Subject::kDescriptionFile);
  if (list) {
    // An older list left in the tree: it was opened, but it is no
    // description file.
    --files_opened_;
    report_.ListPassedOver(path_.view());
  } else if (changed) {
    report_.ChangedWhileRead(path_.view());
  }
  return Status::Ok();
}

Status TreeWalker::OpenCDFile(Directory& directory, std::string_view name,
                              std::unique_ptr<SequentialFile>* cd_file) {
  VX_RETURN_IF_ERROR(console_.CheckBreak());
  // The open comes before the trace so that a name swapped for one of the
  // program's own files since the search (a link to the list) is closed
  // unread, as quietly as a file the search passes over. An open that
  // fails is reported after the trace line, as the trace shows it.
  std::unique_ptr<SequentialFile> file;
  const Status opened = directory.OpenFile(name, &file);
  // No file of a disk after all (a pipe where a file was listed): passed
  // over as the search passes one over.
  if (opened.ok() && file == nullptr) return Status::Ok();
  if (opened.ok() && IsOwnFile(file->Id())) return file->Close();
  VX_RETURN_IF_ERROR(console_.Write("OpenCDFile:"));
  VX_RETURN_IF_ERROR(console_.WritePath(path_.view()));
  VX_RETURN_IF_ERROR(console_.WriteLineEnd());
  VX_RETURN_IF_ERROR(opened);
  ++files_opened_;
  *cd_file = std::move(file);
  return console_.WriteLine("Done.(CDFile)");
}

}  // namespace veldrix
