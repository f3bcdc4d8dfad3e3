#include "walk_model.h"

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "list_model.h"

namespace veldrix::model {
namespace {

constexpr std::string_view kClearScreen = "\x1b[H\x1b[2J";
constexpr std::string_view kGreen = "\x1b[32m";
constexpr std::string_view kLightGrey = "\x1b[39m";
constexpr std::string_view kBanner = " VELDRIX v1.002, release date: 05/05/94 ";

// "/a//b/" -> "/a/b"; "" and "/" -> "/"; "a" -> "/a".
std::string Normalise(std::string_view path) {
  std::string out = "/";
  for (char c : path) {
    if (c == '/' && out.back() == '/') continue;
    out.push_back(c);
  }
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// A text from outside the program on standard error: control bytes as '?'.
std::string Questioned(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    out.push_back(byte < 0x20 || byte == 0x7F ? '?' : c);
  }
  return out;
}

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
    Walk();
    const Output rest = reading_.Finish();
    out_.console += rest.console;
    std::string list;
    for (std::string_view line : kListHeader) list += std::string(line) + "\r\n";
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
    const std::string path = Normalise(plan_.name);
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

  // Whether the search of the folder asked for by the walk's `path` is
  // refused.
  bool Refused(std::string_view path) const {
    const std::optional<std::size_t> named = tree_.Find(path);
    return named && tree_.nodes[*named].kind == Tree::Node::kFolder && tree_.nodes[*named].refused;
  }

  void Walk() {
    // Path with its final separator, as the walk shows it.
    std::string path = plan_.path;
    if (path.empty() || path.back() != '/') path.push_back('/');
    const std::optional<std::size_t> named = tree_.Find(path);
    const std::optional<std::size_t> root = named ? Resolve(*named) : std::nullopt;
    if (!IsFolder(root)) {
      Warn("Path not found: ", path);
      return;
    }
    if (Refused(path)) {
      Warn("directory not searched: ", path);
      return;
    }
    walked_.insert(*root);
    WalkFolder(path, *root);
    if (files_opened_ == 0) Warn("no description file matched ", plan_.mask);
  }

  // The folder `index`, reached as `path` (with its final separator).
  void WalkFolder(const std::string& path, std::size_t index) {
    const std::vector<std::size_t> children = tree_.nodes[index].children;
    // Its subfolders first, each whole subtree in turn.
    for (std::size_t child : children) {
      const Tree::Node& entry = tree_.nodes[child];
      const std::optional<std::size_t> target = Resolve(child);
      if (entry.kind == Tree::Node::kLink && !target) {
        Warn("link not followed: ", path + entry.name);
        continue;
      }
      if (!IsFolder(target)) continue;
      if (entry.name.starts_with('.') || entry.hidden || entry.system) continue;
      const std::string below = path + entry.name + "/";
      // A folder is walked once, by the first route the walk meets; a
      // refused one is told of once.
      const bool first = walked_.insert(*target).second;
      if (Refused(below)) {
        if (first) Warn("directory not searched: ", below);
        continue;
      }
      if (first) WalkFolder(below, *target);
    }
    // Then its description files: files (links followed) that the Mask
    // matches, the list that is being written left out.
    for (std::size_t child : children) {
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
      if (!reading_.ReadFile(tree_.nodes[*target].contents)) {
        // An older list: opened, but no description file.
        --files_opened_;
        Warn("list passed over: ", file);
      } else if (reading_.NoDateRead()) {
        Warn("no date could be read in ", file);
      }
      out_.console += reading_.TakeConsole();
    }
  }

  Tree tree_;
  const RunPlan& plan_;
  Reading reading_;
  RunOutput out_;
  std::size_t list_node_ = 0;
  std::set<std::size_t> walked_;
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
  const std::string wanted = Normalise(path);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].path == wanted) return i;
  }
  return std::nullopt;
}

RunOutput WholeRun(const Tree& tree, const RunPlan& plan) { return WalkRun(tree, plan).Run(); }

}  // namespace veldrix::model
