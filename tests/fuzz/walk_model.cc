#include "walk_model.h"

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "list_model.h"
#include "support/fake_path.h"

namespace veldrix::model {

// The paths of the model are those of the fake file system it models.
using testing::FakePath;

namespace {

constexpr std::string_view kClearScreen = "\x1b[H\x1b[2J";
constexpr std::string_view kGreen = "\x1b[32m";
constexpr std::string_view kLightGrey = "\x1b[39m";
constexpr std::string_view kBanner = " VELDRIX v1.002, release date: 05/05/94 ";

// Whether `text` is UTF-8: every sequence of the shortest form, no
// surrogate, nothing past U+10FFFF.
bool ValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int more = 0;
    char32_t c = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    if ((lead & 0xE0) == 0xC0) {
      more = 1;
      c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      more = 2;
      c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      more = 3;
      c = lead & 0x07;
    } else {
      return false;
    }
    if (i + static_cast<std::size_t>(more) >= text.size()) return false;
    for (int k = 1; k <= more; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    const char32_t least[4] = {0, 0x80, 0x800, 0x10000};
    if (c < least[more] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += static_cast<std::size_t>(more) + 1;
  }
  return true;
}

// A text from outside the program on standard error: each control
// character as '?', C0, DEL and C1; the C1 controls as code points
// U+0080 to U+009F in a text that is UTF-8, as the bytes 0x80 to 0x9F in
// one that is not.
std::string Questioned(std::string_view text) {
  const bool utf8 = ValidUtf8(text);
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F || (!utf8 && byte >= 0x80 && byte <= 0x9F)) {
      out.push_back('?');
      continue;
    }
    if (utf8 && byte == 0xC2) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        out.push_back('?');
        ++i;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// Past every index of a node: the identities that folders of a
// kSameInode value share.
constexpr std::size_t kSharedInodes = 1000000;

// A run-time stop met during the walk.
struct Stop {
  int number;
  std::string line;   // what failed, in words
  std::string place;  // the offset of the runtime line
};

class WalkRun {
 public:
  WalkRun(const Tree& tree, const RunPlan& plan)
      : tree_(tree), plan_(plan), reading_(plan.columns, plan.clock, plan.terminal) {}

  RunOutput Run() {
    // The options are the letters of the columns, A and T (0 or 1) in
    // range: of their warnings only a negative A can come.
    if (plan_.columns.days_back < 0) Warn("A is negative: no entry is listed", "");
    // The screen cleared, the colour set, then the banner.
    Own(Terminal(kClearScreen) + Terminal(kLightGrey));
    Own(Terminal(kClearScreen) + "\n" + Terminal(kGreen) + std::string(kBanner) + "\n\n" +
        Terminal(kLightGrey));
    Own("OpenBBSFile:");
    Outside(plan_.name);
    Own("\n");
    if (!CreateList()) return out_;
    Own("Done.(BBSFile)\n");
    std::string list;
    for (std::string_view line : kListHeader) list += std::string(line) + "\r\n";
    try {
      Walk();
    } catch (const Stop& stop) {
      // The list keeps what was written before the stop: the text still
      // waiting for its continuation is not written out.
      const Output so_far = reading_.SoFar();
      out_.console += so_far.console;
      out_.list = list + so_far.list;
      out_.standard_error += stop.line + "Runtime error " + std::to_string(stop.number) +
                             " at 0000:" + stop.place + ".\n";
      out_.exit_code = stop.number;
      return out_;
    }
    const Output rest = reading_.Finish();
    out_.console += rest.console;
    out_.list = list + rest.list;
    return out_;
  }

 private:
  std::string Terminal(std::string_view sequence) const {
    return plan_.terminal ? std::string(sequence) : std::string();
  }
  void Own(std::string_view text) { out_.console += text; }
  void Outside(std::string_view bytes) {
    out_.console += plan_.terminal ? Glyphs(bytes) : std::string(bytes);
  }
  void Warn(std::string_view what, std::string_view text) {
    out_.standard_error += "Warning: " + std::string(what) + Questioned(text) + "\n";
  }

  // The run-time stop at the list's creation.
  void StopAtCreate(int number, std::string_view line) {
    out_.standard_error += std::string(line);
    const std::string digits = std::to_string(number);
    out_.standard_error +=
        "Runtime error " + std::string(3 - digits.size(), '0') + digits + " at 0000:0010.\n";
    out_.exit_code = number;
  }

  // Creates the list at Name, replacing an empty file or an older list;
  // false after a stop.
  bool CreateList() {
    const std::string path = FakePath(plan_.name);
    if (const std::optional<std::size_t> existing = tree_.Find(path)) {
      const Tree::Node& node = tree_.nodes[*existing];
      if (node.kind != Tree::Node::kFile) {
        out_.list = std::nullopt;
        StopAtCreate(5, "veldrix: cannot create " + Questioned(plan_.name) + ": access denied\n");
        return false;
      }
      // Only the first bytes of the file are looked at.
      if (!node.contents.empty() && !IsList(std::string_view(node.contents).substr(0, 256))) {
        out_.list = node.contents;
        StopAtCreate(
            80, "veldrix: " + Questioned(plan_.name) + " exists and is not a list; not replaced\n");
        return false;
      }
      list_node_ = *existing;
      return true;
    }
    const std::size_t slash = path.rfind('/');
    const std::optional<std::size_t> parent = tree_.Find(path.substr(0, slash == 0 ? 1 : slash));
    if (!parent || tree_.nodes[*parent].kind != Tree::Node::kFolder) {
      out_.list = std::nullopt;
      StopAtCreate(3, "veldrix: cannot create " + Questioned(plan_.name) + ": path not found\n");
      return false;
    }
    Tree::Node list;
    list.kind = Tree::Node::kFile;
    list.path = path;
    list.name = path.substr(slash + 1);
    list_node_ = tree_.Add(*parent, list);
    return true;
  }

  // What an entry leads to: itself, or for a link its target (none when
  // the target is not there).
  std::optional<std::size_t> Resolve(std::size_t index) const {
    const Tree::Node& node = tree_.nodes[index];
    if (node.kind != Tree::Node::kLink) return index;
    return tree_.Find(node.target);
  }

  bool IsFolder(std::optional<std::size_t> index) const {
    return index && tree_.nodes[*index].kind == Tree::Node::kFolder;
  }

  // The folder that the walk's `path` names, when it is one.
  const Tree::Node* NamedFolder(std::string_view path) const {
    const std::optional<std::size_t> named = tree_.Find(path);
    if (!named || tree_.nodes[*named].kind != Tree::Node::kFolder) return nullptr;
    return &tree_.nodes[*named];
  }
  // Whether the search of the folder asked for by the walk's `path` is
  // refused.
  bool Refused(std::string_view path) const {
    const Tree::Node* folder = NamedFolder(path);
    return folder != nullptr && folder->refused;
  }
  // Whether the search of the folder asked for by `path` cannot begin,
  // though the folder is there.
  bool Unusable(std::string_view path) const {
    const Tree::Node* folder = NamedFolder(path);
    return folder != nullptr && folder->lie == Tree::Node::kUnusable;
  }

  // What tells folders apart: their inode number, one for every folder of
  // a kSameInode value.
  std::size_t Identity(std::size_t index) const {
    const Tree::Node& node = tree_.nodes[index];
    if (node.lie == Tree::Node::kSameInode) return kSharedInodes + node.lie_value;
    return index;
  }

  // The stop for a failed listing of the folder the walk shows as `path`.
  [[noreturn]] static void ListingStop(std::string_view path, int number,
                                       std::string_view meaning) {
    throw Stop{
        number,
        "veldrix: cannot list directory " + Questioned(path) + ": " + std::string(meaning) + "\n",
        "0030"};
  }

  // One call of the listing of the folder `index`, walked as `path`.
  void ListingCall(std::size_t index, const std::string& path) {
    const Tree::Node& folder = tree_.nodes[index];
    if (folder.lie != Tree::Node::kListingFails || FakePath(path) != folder.path) return;
    if (++listing_calls_[index] == folder.lie_value) ListingStop(path, 161, "device read fault");
  }

  // Whether a folder is walked anew, told of or passed over: it is the
  // folder `target`, met as the walk's `path` through a link when
  // `through_link`.
  bool Enter(std::size_t target, const std::string& path, bool through_link) {
    const std::size_t id = Identity(target);
    const bool first = walked_.insert(id).second;
    if (Refused(path) || Unusable(path)) {
      // Told of once; recorded as met through its own entry.
      if (first) {
        own_route_[id] = true;
        Warn("directory not searched: ", path);
      }
      return false;
    }
    if (first) {
      own_route_[id] = !through_link;
      return true;
    }
    // Met again: told when both routes are own entries.
    if (!through_link && own_route_[id]) Warn("directory searched before: ", path);
    return false;
  }

  void Walk() {
    // Path with its final separator, as the walk shows it.
    std::string path = plan_.path;
    if (path.empty() || path.back() != '/') path.push_back('/');
    const std::optional<std::size_t> named = tree_.Find(path);
    const std::optional<std::size_t> root = named ? Resolve(*named) : std::nullopt;
    if (!IsFolder(root) || Unusable(path)) {
      Warn("Path not found: ", path);
      return;
    }
    if (Refused(path)) {
      Warn("directory not searched: ", path);
      return;
    }
    // Path counts as an own entry.
    const std::size_t id = Identity(*root);
    walked_.insert(id);
    own_route_[id] = true;
    WalkFolder(path, *root);
    if (files_opened_ == 0) Warn("no description file matched ", plan_.mask);
  }

  // The folder `index`, reached as `path` (with its final separator).
  void WalkFolder(const std::string& path, std::size_t index) {
    const std::vector<std::size_t> children = tree_.nodes[index].children;
    // Its subfolders first, each whole subtree in turn.
    for (std::size_t child : children) {
      ListingCall(index, path);
      const Tree::Node& entry = tree_.nodes[child];
      if (entry.lie == Tree::Node::kLookFails && FakePath(path + entry.name) == entry.path) {
        ListingStop(path, 162, "hardware failure");
      }
      const std::optional<std::size_t> target = Resolve(child);
      if (entry.kind == Tree::Node::kLink && !target) {
        Warn("link not followed: ", path + entry.name);
        continue;
      }
      if (!IsFolder(target)) continue;
      if (entry.name.starts_with('.') || entry.hidden || entry.system) continue;
      const std::string below = path + entry.name + "/";
      if (Enter(*target, below, entry.kind == Tree::Node::kLink)) WalkFolder(below, *target);
    }
    ListingCall(index, path);  // the end of the listing
    // Then its description files: files (links followed) that the Mask
    // matches, the list that is being written left out.
    for (std::size_t child : children) {
      ListingCall(index, path);
      const Tree::Node& entry = tree_.nodes[child];
      const std::optional<std::size_t> target = Resolve(child);
      if (!target || tree_.nodes[*target].kind != Tree::Node::kFile) continue;
      if (!MaskMatches(entry.name, plan_.mask, '/')) continue;
      if (*target == list_node_) continue;
      const std::string file = path + entry.name;
      Own("OpenCDFile:");
      Outside(file);
      Own("\nDone.(CDFile)\n");
      ++files_opened_;
      Tree::Node& read = tree_.nodes[*target];
      // Read up to the size it reports at its open; the read past it
      // tells whether it holds more.
      const std::size_t size =
          read.lie == Tree::Node::kShortSize ? read.lie_value : read.contents.size();
      bool changed = read.lie == Tree::Node::kShortSize;
      if (read.lie == Tree::Node::kRewritten && FakePath(file) == read.path) {
        read.lie = Tree::Node::kTruth;  // rewritten once, before its first read
        read.contents = read.lie_value == 0 ? read.contents + "REWRITTEN\r\n"
                                            : read.contents.substr(0, read.contents.size() / 2);
        changed = true;
      }
      if (!reading_.ReadFile(std::string_view(read.contents).substr(0, size))) {
        // An older list: opened, but no description file.
        --files_opened_;
        Warn("list passed over: ", file);
      } else {
        if (reading_.NoDateRead()) Warn("no date could be read in ", file);
        if (changed) Warn("description file changed while it was read: ", file);
      }
      out_.console += reading_.TakeConsole();
    }
    ListingCall(index, path);  // the end of the listing
  }

  Tree tree_;
  const RunPlan& plan_;
  Reading reading_;
  RunOutput out_;
  std::size_t list_node_ = 0;
  std::set<std::size_t> walked_;
  /// By identity: whether the folder was first met through its own entry.
  std::map<std::size_t, bool> own_route_;
  /// By folder: the calls of its listing so far.
  std::map<std::size_t, std::size_t> listing_calls_;
  int files_opened_ = 0;
};

}  // namespace

Tree::Tree() {
  Node root;
  root.path = "/";
  nodes.push_back(root);
}

std::size_t Tree::Add(std::size_t parent, Node node) {
  nodes.push_back(std::move(node));
  nodes[parent].children.push_back(nodes.size() - 1);
  return nodes.size() - 1;
}

std::optional<std::size_t> Tree::Find(std::string_view path) const {
  const std::string wanted = FakePath(path);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].path == wanted) return i;
  }
  return std::nullopt;
}

RunOutput WholeRun(const Tree& tree, const RunPlan& plan) { return WalkRun(tree, plan).Run(); }

}  // namespace veldrix::model
