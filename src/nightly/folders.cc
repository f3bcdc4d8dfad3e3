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

SysResult OpenFolderFromRoot(NightlySystem& system, std::string_view path, bool root_rule,
                             std::unique_ptr<NightlyFolder>* out, std::string* resolved,
                             Unsafe* unsafe) {
  *unsafe = Unsafe();
  // The folders open from the root down: ".." goes back one of them.
  std::vector<std::unique_ptr<NightlyFolder>> open;
  std::vector<std::string> names_on_way;
  std::unique_ptr<NightlyFolder> root;
  if (SysResult opened = system.OpenRoot(&root); !opened.ok()) return opened;
  open.push_back(std::move(root));

  std::vector<std::string> pending;
  Split(path, &pending);
  // The names still to go, last first.
  std::vector<std::string> stack(pending.rbegin(), pending.rend());
  int links = 0;
  while (!stack.empty()) {
    const std::string name = std::move(stack.back());
    stack.pop_back();
    if (name == "..") {
      if (open.size() > 1) {
        open.pop_back();
        names_on_way.pop_back();
      }
      continue;
    }
    std::unique_ptr<NightlyFolder> next;
    SysResult opened = open.back()->OpenFolder(name, &next);
    if (opened.kind == SysResult::Kind::kLink) {
      // A link in a folder on the way: what it leads to is taken in its
      // place, from the root or from here.
      std::string target;
      if (++links > kMaxLinks) return opened;
      // A link another user can change leads where that user wants.
      if (root_rule) {
        NodeInfo holder;
        if (SysResult looked = open.back()->Stat(&holder); !looked.ok()) return looked;
        if (!KeepsRule(holder, false)) {
          unsafe->found = true;
          unsafe->at = "/";
          for (const std::string& on_way : names_on_way) unsafe->at += on_way + "/";
          if (unsafe->at.size() > 1) unsafe->at.pop_back();
          unsafe->owner = holder.owner;
          unsafe->mode = holder.mode;
          return SysResult::Ok();
        }
      }
      if (SysResult read = open.back()->ReadLink(name, &target); !read.ok()) return read;
      std::vector<std::string> parts;
      Split(target, &parts);
      for (auto part = parts.rbegin(); part != parts.rend(); ++part) stack.push_back(*part);
      if (target.starts_with('/')) {
        open.resize(1);
        names_on_way.clear();
      }
      continue;
    }
    if (!opened.ok()) return opened;
    open.push_back(std::move(next));
    names_on_way.push_back(name);
  }

  resolved->clear();
  for (const std::string& name : names_on_way) *resolved += "/" + name;
  if (resolved->empty()) *resolved = "/";
  if (root_rule) {
    std::string at;
    for (std::size_t i = 0; i < open.size(); ++i) {
      if (i > 0) at += "/" + names_on_way[i - 1];
      NodeInfo info;
      if (SysResult looked = open[i]->Stat(&info); !looked.ok()) return looked;
      if (!KeepsRule(info, i + 1 == open.size())) {
        unsafe->found = true;
        unsafe->at = at.empty() ? "/" : at;
        unsafe->owner = info.owner;
        unsafe->mode = info.mode;
        return SysResult::Ok();
      }
    }
  }
  *out = std::move(open.back());
  return SysResult::Ok();
}

Standing Look(NightlyFolder& folder, std::string_view name) {
  std::unique_ptr<NightlyFile> file;
  const SysResult opened = folder.OpenToLook(name, &file);
  if (opened.kind == SysResult::Kind::kMissing) return Standing::kNothing;
  if (!opened.ok()) return Standing::kOther;
  NodeInfo info;
  if (!file->Stat(&info).ok() || info.type != NodeInfo::Type::kFile) return Standing::kOther;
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
    // put at the name between the two is replaced (the window the README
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
