#include "nightly/folders.h"

#include <cstddef>
#include <utility>
#include <vector>

#include "list/list_file.h"

namespace veldrix::nightly {
namespace {

// The links a path may pass through before it counts as a loop.
constexpr int kMaxLinks = 40;

// Splits `path` at '/' into its names, without empty ones and ".".
void Split(std::string_view path, std::vector<std::string>* names) {
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view name = path.substr(0, slash);
    if (!name.empty() && name != ".") names->emplace_back(name);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
}

// Whether `info`, a folder on the way, keeps the rule for root; `last`:
// the folder the list is written in.
bool KeepsRule(const NodeInfo& info, bool last) {
  if (info.owner != 0) return false;
  const bool others_write = (info.mode & (mode_bits::kGroupWrite | mode_bits::kOtherWrite)) != 0;
  if (!others_write) return true;
  return !last && (info.mode & mode_bits::kSticky) != 0;
}

}  // namespace

std::string FolderModeText(uint32_t mode) {
  std::string text = "d";
  constexpr std::string_view kLetters = "rwxrwxrwx";
  for (std::size_t i = 0; i < 9; ++i) {
    text += (mode & (0400u >> i)) != 0 ? kLetters[i] : '-';
  }
  const auto special = [&text, mode](std::size_t at, uint32_t bit, char set, char unset) {
    if ((mode & bit) != 0) text[at] = text[at] == 'x' ? set : unset;
  };
  special(3, 04000, 's', 'S');
  special(6, 02000, 's', 'S');
  special(9, 01000, 't', 'T');
  return text;
}

namespace {

// The walk from the root down to one folder: the folders open on the way
// (".." goes back one of them), their names, the names still to go.
class FolderWalk {
 public:
  FolderWalk(NightlySystem& system, bool root_rule, Unsafe* unsafe)
      : system_(system), root_rule_(root_rule), unsafe_(unsafe) {}

  SysResult Walk(std::string_view path, std::unique_ptr<NightlyFolder>* out,
                 std::string* resolved) {
    std::unique_ptr<NightlyFolder> root;
    if (SysResult opened = system_.OpenRoot(&root); !opened.ok()) return opened;
    open_.push_back(std::move(root));
    Push(path);
    while (!pending_.empty()) {
      std::string name = std::move(pending_.back());
      pending_.pop_back();
      if (SysResult stepped = Step(name); !stepped.ok() || unsafe_->found) return stepped;
    }
    resolved->clear();
    for (const std::string& name : names_) {
      *resolved += '/';
      *resolved += name;
    }
    if (resolved->empty()) resolved->assign(1, '/');
    if (root_rule_) {
      for (std::size_t i = 0; i < open_.size(); ++i) {
        if (SysResult kept = Keeps(i, i + 1 == open_.size()); !kept.ok() || unsafe_->found) {
          return kept;
        }
      }
    }
    *out = std::move(open_.back());
    return SysResult::Ok();
  }

 private:
  // Puts the names of `path` before those still to go.
  void Push(std::string_view path) {
    std::vector<std::string> parts;
    Split(path, &parts);
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) pending_.push_back(*part);
  }

  // The path of the folder open at `depth`.
  std::string PathAt(std::size_t depth) const {
    std::string at;
    for (std::size_t i = 0; i < depth; ++i) {
      at += '/';
      at += names_[i];
    }
    return at.empty() ? "/" : at;
  }

  // Whether the folder open at `depth` keeps the rule for root; the first
  // that does not goes into *unsafe_.
  SysResult Keeps(std::size_t depth, bool last) {
    NodeInfo info;
    if (SysResult looked = open_[depth]->Stat(&info); !looked.ok()) return looked;
    if (!KeepsRule(info, last)) {
      unsafe_->found = true;
      unsafe_->at = PathAt(depth);
      unsafe_->owner = info.owner;
      unsafe_->mode = info.mode;
    }
    return SysResult::Ok();
  }

  SysResult Step(const std::string& name) {
    if (name == "..") {
      if (open_.size() > 1) {
        open_.pop_back();
        names_.pop_back();
      }
      return SysResult::Ok();
    }
    std::unique_ptr<NightlyFolder> next;
    SysResult opened = open_.back()->OpenFolder(name, &next);
    if (opened.kind != SysResult::Kind::kLink) {
      if (!opened.ok()) return opened;
      open_.push_back(std::move(next));
      names_.push_back(name);
      return SysResult::Ok();
    }
    // A link in a folder on the way: what it leads to is taken in its
    // place, from the root or from here. A link another user can change
    // leads where that user wants.
    if (++links_ > kMaxLinks) return opened;
    if (root_rule_) {
      if (SysResult kept = Keeps(open_.size() - 1, false); !kept.ok() || unsafe_->found) {
        return kept;
      }
    }
    std::string target;
    if (SysResult read = open_.back()->ReadLink(name, &target); !read.ok()) return read;
    if (target.starts_with('/')) {
      open_.resize(1);
      names_.clear();
    }
    Push(target);
    return SysResult::Ok();
  }

  NightlySystem& system_;
  bool root_rule_;
  Unsafe* unsafe_;
  std::vector<std::unique_ptr<NightlyFolder>> open_;
  std::vector<std::string> names_;
  /// The names still to go, the next last.
  std::vector<std::string> pending_;
  int links_ = 0;
};

}  // namespace

SysResult OpenFolderFromRoot(NightlySystem& system, std::string_view path, bool root_rule,
                             std::unique_ptr<NightlyFolder>* out, std::string* resolved,
                             Unsafe* unsafe) {
  *unsafe = Unsafe();
  FolderWalk walk(system, root_rule, unsafe);
  return walk.Walk(path, out, resolved);
}

Standing Look(NightlyFolder& folder, std::string_view name) {
  // A look at the name first, so that a device is never opened (an open
  // may act on it); then the test on the file opened, which must be the
  // same regular file.
  NodeInfo named;
  const SysResult looked = folder.StatEntry(name, &named);
  if (looked.kind == SysResult::Kind::kMissing) return Standing::kNothing;
  if (!looked.ok() || named.type != NodeInfo::Type::kFile) return Standing::kOther;
  std::unique_ptr<NightlyFile> file;
  if (!folder.OpenToLook(name, &file).ok()) return Standing::kOther;
  NodeInfo info;
  if (!file->Stat(&info).ok() || info.type != NodeInfo::Type::kFile || !(info.id == named.id)) {
    return Standing::kOther;
  }
  if (info.size == 0) return Standing::kList;
  char head[kReplaceableHead];
  std::size_t got = 0;
  if (!file->ReadHead(head, sizeof head, &got).ok()) return Standing::kOther;
  return IsListHead(std::string_view(head, got)) ? Standing::kList : Standing::kOther;
}

Published Publish(NightlyFolder& folder, std::string_view temp, std::string_view name,
                  SysResult* result, bool* exchanged) {
  *exchanged = false;
  // A name that appears between a failed exchange (nothing there) and the
  // rename that will not replace is exchanged after all: a few rounds.
  for (int round = 0; round < 3; ++round) {
    SysResult swapped = folder.Exchange(temp, name);
    if (swapped.ok()) {
      *exchanged = true;
      // What stood at the name is now at `temp`: tested on its own.
      if (Look(folder, temp) != Standing::kOther) {
        (void)folder.Remove(temp);
        return Published::kReplaced;
      }
      if (SysResult back = folder.Exchange(temp, name); !back.ok()) {
        *result = back;
        return Published::kStuck;
      }
      return Published::kNotAList;
    }
    if (swapped.kind == SysResult::Kind::kMissing) {
      const SysResult renamed = folder.RenameNoReplace(temp, name);
      if (renamed.ok()) return Published::kReplaced;
      if (renamed.kind == SysResult::Kind::kExists) continue;
      *result = renamed;
      return Published::kFailed;
    }
    if (swapped.kind != SysResult::Kind::kNotSupported) {
      *result = swapped;
      return Published::kFailed;
    }
    // No exchange on this file system: the test, then the rename. What is
    // put at the name between the two is replaced (the window veldrix-nightly(1)
    // names).
    if (Look(folder, name) == Standing::kOther) return Published::kNotAList;
    const SysResult renamed = folder.Rename(temp, name);
    if (renamed.ok()) return Published::kReplaced;
    *result = renamed;
    return Published::kFailed;
  }
  *result = {SysResult::Kind::kExists, 0};
  return Published::kFailed;
}

}  // namespace veldrix::nightly
