/*
 * Keeps a tree of shared FakeNode objects and hands out handles over it. Tests build the tree by
 * absolute path, while the code under test starts at OpenRoot and goes down one name at a time
 * through FakeFolder. A handle shares its node with the tree, so a change through one handle shows
 * in the others, and a renamed or removed node lives on while a handle holds it. Owners and modes
 * are stored and reported, but no operation here checks them.
 */
#include "support/fake_nightly.h"

#include <utility>

namespace veldrix::testing {
namespace {

SysResult Missing() { return {SysResult::Kind::kMissing, 2}; }

// The size is that of the data, so a link reports the length of its target. Ids differ by inode
// alone, so two handles on one node report the same id.
NodeInfo InfoOf(const FakeNode& node) {
  NodeInfo info;
  info.type = node.type;
  info.owner = node.owner;
  info.group = node.group;
  info.mode = node.mode;
  info.size = static_cast<int64_t>(node.data.size());
  info.id = FileId{1, node.inode, true};
  return info;
}

// Empty pieces are dropped: "/a//b/" gives "a" and "b", while "/" and "" give no names, which the
// walks below take as the root.
std::vector<std::string> Names(std::string_view path) {
  std::vector<std::string> names;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    if (slash != 0) names.emplace_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return names;
}

// The file is its own trace device, so the console that TraceDevice returns lives only as long as
// this object. What is written to it is added at the end of the node's data.
class FakeFile final : public NightlyFile, public ConsoleDevice {
 public:
  explicit FakeFile(std::shared_ptr<FakeNode> node) : node_(std::move(node)) {}
  SysResult Stat(NodeInfo* info) override {
    *info = InfoOf(*node_);
    return SysResult::Ok();
  }
  SysResult ReadHead(char* buffer, std::size_t size, std::size_t* got) override {
    *got = std::min(size, node_->data.size());
    node_->data.copy(buffer, *got);
    return SysResult::Ok();
  }
  SysResult Lock(bool) override { return SysResult::Ok(); }
  SysResult SetMode(uint32_t mode) override {
    node_->mode = mode;
    return SysResult::Ok();
  }
  SysResult SetOwner(uint32_t owner, uint32_t group) override {
    node_->owner = owner;
    node_->group = group;
    return SysResult::Ok();
  }
  SysResult SetGroup(uint32_t group) override {
    node_->group = group;
    return SysResult::Ok();
  }
  Status Writer(std::string_view, std::unique_ptr<WritableFile>*) override {
    return Status::Error(err::kAccessDenied, Op::kCreate);
  }
  ConsoleDevice& TraceDevice() override { return *this; }
  int TraceFailure() const override { return 0; }
  Status Write(std::string_view data) override {
    node_->data += data;
    return Status::Ok();
  }
  bool IsTerminal() const override { return false; }
  void DiscardPendingInput() override {}

 private:
  std::shared_ptr<FakeNode> node_;
};

class FakeFolder final : public NightlyFolder {
 public:
  FakeFolder(FakeNightlySystem& system, std::shared_ptr<FakeNode> node)
      : system_(system), node_(std::move(node)) {}

  SysResult Stat(NodeInfo* info) override {
    *info = InfoOf(*node_);
    return SysResult::Ok();
  }
  // Reports a link itself, not what it points to.
  SysResult StatEntry(std::string_view name, NodeInfo* info) override {
    const auto found = node_->entries.find(name);
    if (found == node_->entries.end()) return Missing();
    *info = InfoOf(*found->second);
    return SysResult::Ok();
  }
  SysResult OpenFolder(std::string_view name, std::unique_ptr<NightlyFolder>* out) override {
    const auto found = node_->entries.find(name);
    if (found == node_->entries.end()) return Missing();
    // The link test comes first, since a link would otherwise be reported as merely not a folder.
    if (found->second->type == NodeInfo::Type::kLink) return {SysResult::Kind::kLink, 40};
    if (found->second->type != NodeInfo::Type::kFolder) return {SysResult::Kind::kNotFolder, 20};
    *out = std::make_unique<FakeFolder>(system_, found->second);
    return SysResult::Ok();
  }
  SysResult ReadLink(std::string_view name, std::string* target) override {
    const auto found = node_->entries.find(name);
    if (found == node_->entries.end()) return Missing();
    *target = found->second->data;
    return SysResult::Ok();
  }
  SysResult CreateFile(std::string_view name, std::unique_ptr<NightlyFile>* out) override {
    // A name of any type blocks the creation, a link included.
    if (node_->entries.contains(name)) return {SysResult::Kind::kExists, 17};
    auto node = std::make_shared<FakeNode>();
    node->mode = 0600;
    node->inode = system_.NextInode();
    node_->entries.emplace(std::string(name), node);
    *out = std::make_unique<FakeFile>(node);
    return SysResult::Ok();
  }
  SysResult OpenToLook(std::string_view name, std::unique_ptr<NightlyFile>* out) override {
    const auto found = node_->entries.find(name);
    if (found == node_->entries.end()) return Missing();
    if (found->second->type == NodeInfo::Type::kLink) return {SysResult::Kind::kLink, 40};
    *out = std::make_unique<FakeFile>(found->second);
    return SysResult::Ok();
  }
  SysResult OpenLock(std::string_view name, std::unique_ptr<NightlyFile>* out) override {
    // The creation cannot meet an existing name after this test, so its result is dropped. The
    // handle `made` goes too, but the node stays in the folder for OpenToLook to find, which still
    // refuses a link.
    if (!node_->entries.contains(name)) {
      std::unique_ptr<NightlyFile> made;
      (void)CreateFile(name, &made);
    }
    return OpenToLook(name, out);
  }
  SysResult OpenTrace(std::string_view name, std::unique_ptr<NightlyFile>* out) override {
    return OpenLock(name, out);
  }
  SysResult Exchange(std::string_view a, std::string_view b) override {
    // The hook is taken out of its member before it runs, so it runs once and may set a new one.
    // It runs ahead of the support test and the lookups, so these see whatever it changed.
    if (system_.before_exchange) std::exchange(system_.before_exchange, nullptr)();
    if (!system_.exchange_supported) return {SysResult::Kind::kNotSupported, 22};
    const auto first = node_->entries.find(a);
    const auto second = node_->entries.find(b);
    if (first == node_->entries.end() || second == node_->entries.end()) return Missing();
    // Only the nodes change places; both names stay. A handle opened earlier keeps its node, which
    // is now under the other name.
    std::swap(first->second, second->second);
    return SysResult::Ok();
  }
  SysResult RenameNoReplace(std::string_view from, std::string_view to) override {
    // Running the hook before the test lets it create `to`, and the rename then fails with
    // kExists.
    if (system_.before_rename) std::exchange(system_.before_rename, nullptr)();
    if (node_->entries.contains(to)) return {SysResult::Kind::kExists, 17};
    return Rename(from, to);
  }
  SysResult Rename(std::string_view from, std::string_view to) override {
    const auto found = node_->entries.find(from);
    if (found == node_->entries.end()) return Missing();
    // This copy keeps the node alive once its old entry is erased. A node already at `to` is
    // replaced.
    auto node = found->second;
    node_->entries.erase(found);
    node_->entries[std::string(to)] = node;
    return SysResult::Ok();
  }
  SysResult Remove(std::string_view name) override {
    const auto found = node_->entries.find(name);
    if (found == node_->entries.end()) return Missing();
    node_->entries.erase(found);
    return SysResult::Ok();
  }
  SysResult Names(std::vector<std::string>* names) override {
    names->clear();
    for (const auto& [name, node] : node_->entries) names->push_back(name);
    return SysResult::Ok();
  }
  SysResult MakeFolder(std::string_view name) override {
    if (!node_->entries.contains(name)) {
      auto node = std::make_shared<FakeNode>();
      node->type = NodeInfo::Type::kFolder;
      node->mode = 0755;
      node->inode = system_.NextInode();
      node_->entries.emplace(std::string(name), node);
    }
    return SysResult::Ok();
  }
  SysResult WriteWholeFile(std::string_view name, std::string_view text) override {
    // An existing node is refilled in place, so it keeps its inode, owner and mode, and open
    // handles see the new text. A new name starts as a null slot and gets a node with the default
    // mode 0644.
    auto& node = node_->entries[std::string(name)];
    if (node == nullptr) {
      node = std::make_shared<FakeNode>();
      node->inode = system_.NextInode();
    }
    node->data = text;
    return SysResult::Ok();
  }

 private:
  FakeNightlySystem& system_;
  std::shared_ptr<FakeNode> node_;
};

}  // namespace

FakeNightlySystem::FakeNightlySystem() : root_(std::make_shared<FakeNode>()) {
  root_->type = NodeInfo::Type::kFolder;
  root_->mode = 0755;
  // The inode counter also starts at 1, so the first node added gets 2.
  root_->inode = 1;
}

// On an empty tree, "/a/b" with owner 5 and mode 0700 makes "a" with inode 2, owner 0 and mode
// 0755, then "b" with inode 3, owner 5 and mode 0700. The last folder gets `owner` and `mode` even
// when it was already there.
std::shared_ptr<FakeNode> FakeNightlySystem::AddFolder(std::string_view path, uint32_t owner,
                                                       uint32_t mode) {
  std::shared_ptr<FakeNode> at = root_;
  for (const std::string& name : Names(path)) {
    auto& next = at->entries[name];
    if (next == nullptr) {
      next = std::make_shared<FakeNode>();
      next->type = NodeInfo::Type::kFolder;
      next->mode = 0755;
      next->inode = NextInode();
    }
    at = next;
  }
  at->owner = owner;
  at->mode = mode;
  return at;
}

// A file or a link made by AddLink has no entries, so a path that leads on through one gives null.
std::shared_ptr<FakeNode> FakeNightlySystem::Find(std::string_view path) {
  std::shared_ptr<FakeNode> at = root_;
  for (const std::string& name : Names(path)) {
    const auto found = at->entries.find(name);
    if (found == at->entries.end()) return nullptr;
    at = found->second;
  }
  return at;
}

// The folder above must already be in the tree. For "/a/b.txt" the last slash is at 2, giving
// folder "/a" and name "b.txt"; for "/b" the folder part is empty, which is the root. An existing
// name gets a new node.
std::shared_ptr<FakeNode> FakeNightlySystem::AddFile(std::string_view path, std::string_view data) {
  const std::size_t slash = path.rfind('/');
  auto folder = Find(path.substr(0, slash));
  auto node = std::make_shared<FakeNode>();
  node->data = data;
  node->inode = NextInode();
  folder->entries[std::string(path.substr(slash + 1))] = node;
  return node;
}

// The target is stored as the node's data, where ReadLink looks for it.
void FakeNightlySystem::AddLink(std::string_view path, std::string_view target) {
  auto node = AddFile(path, target);
  node->type = NodeInfo::Type::kLink;
}

// The folder above must exist; a missing last name changes nothing.
void FakeNightlySystem::Remove(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  Find(path.substr(0, slash))->entries.erase(std::string(path.substr(slash + 1)));
}

// The folders keep a reference to this system for its hooks and inode numbers, so it must outlive
// them.
SysResult FakeNightlySystem::OpenRoot(std::unique_ptr<NightlyFolder>* out) {
  *out = std::make_unique<FakeFolder>(*this, root_);
  return SysResult::Ok();
}

}  // namespace veldrix::testing
