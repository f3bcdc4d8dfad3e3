// A plain model of a whole list run over a tree of folders, for the fuzz
// target of the walk to check the program against: the screens before the
// walk, the list's creation, the walk (in every folder its subfolders
// first, each whole subtree in turn, then its description files, both in
// listing order; hidden and system folders left out; each folder once),
// its console lines and its warnings, the reading of the files by the
// model of list_model.h. Written as directly as the rules read; nothing is
// shared with the program's own code.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "list_model.h"

namespace veldrix::model {

/// A file system as a walk meets it: folders, files, links and other
/// entries, each folder listing its entries in the order they were added.
struct Tree {
  struct Node {
    enum Kind { kFolder, kFile, kSpecial, kLink };
    Kind kind = kFolder;
    /// From "/", through folders only (no link on the way).
    std::string path;
    std::string name;
    /// The hidden and system attributes (a name that begins with a dot is
    /// hidden whatever they say).
    bool hidden = false;
    bool system = false;
    /// A folder whose search is refused when it is asked for by `path`
    /// (by a route through a link it is searched).
    bool refused = false;
    std::string contents;  // kFile
    /// What the file system says wrongly of the entry, or how it fails.
    enum Lie {
      kTruth,
      /// A folder whose listing fails (a device fault) at its `lie_value`-th
      /// call (from 1), counted over both passes and their ends, when it is
      /// walked by `path`.
      kListingFails,
      /// The listing of its folder fails (a hardware failure) where it would
      /// give this entry (an entry without a type whose look fails), when
      /// that folder is walked by its path.
      kLookFails,
      /// A folder that has the identity `lie_value` (one inode number for
      /// every folder of that value).
      kSameInode,
      /// A file whose reported size is `lie_value` bytes, short of its data.
      kShortSize,
      /// A file rewritten at the first read of it by `path`: `lie_value` 0
      /// adds a line, 1 cuts it to half its length.
      kRewritten,
      /// A folder whose search, asked for by `path`, cannot begin though it
      /// is there (a name the system cannot use).
      kUnusable,
    };
    Lie lie = kTruth;
    std::size_t lie_value = 0;
    /// kLink: the path it leads to, through folders only; it may name
    /// nothing, or anything but a link.
    std::string target;
    std::vector<std::size_t> children;  // kFolder
  };

  /// The root folder "/" alone.
  Tree();
  /// Adds `node` as the last entry of the folder `parent`; its index.
  std::size_t Add(std::size_t parent, Node node);
  /// The node `path` names ("/a//b/" is "/a/b", a relative path is taken
  /// from "/"), links on the way not followed.
  std::optional<std::size_t> Find(std::string_view path) const;

  std::vector<Node> nodes;
};

/// The parameters and the world of a run: Path, Mask and Name, the columns
/// and options, the clock, and whether standard output is a terminal.
struct RunPlan {
  std::string path;
  std::string mask;
  std::string name;
  Columns columns;
  ClockPlan clock;
  bool terminal = false;
};

/// What a run leaves: the file at Name (none when it is no file), the
/// console, standard error and the exit code.
struct RunOutput {
  std::optional<std::string> list;
  std::string console;
  std::string standard_error;
  int exit_code = 0;
};

RunOutput WholeRun(const Tree& tree, const RunPlan& plan);

}  // namespace veldrix::model
