// A FUSE file system of the tests' own: it serves a tree from a table and
// answers as the FUSE, network and virtual file systems a sysop's areas
// live on may answer, as each row of the table says. Only a real mount
// shows what the kernel passes on to the program.
//
//   lying_fs TABLE MOUNTPOINT [FUSE OPTION...]
//
// The table has one row a line; a '#' begins a comment. Parents come
// before their children, and entries list in the order of their rows.
//
//   dir PATH [LIE...]
//   file PATH SOURCE [LIE...]    SOURCE: a host file whose bytes it serves
//   option LIE...                 a lie told of every entry, made ones too
//
// The lies:
//   untyped      listed without a type (DT_UNKNOWN), as fusepy's readdir
//   stat=ERRNO   its getattr fails (EIO, ETIMEDOUT, ESTALE, ENOTCONN ...)
//   open=ERRNO   its open fails (opendir for a folder)
//   nlink0       a link count of 0
//   ino=N        the inode number N (two rows may share one)
//   size=N       a reported size of N bytes; its data is served whole
//   twice        listed twice in its folder
//   list=ERRNO@K (a folder) its listing fails with ERRNO after K entries
//
// Files may also be made and written (the list): made files belong to no
// row and tell only the lies of the option rows. Every answer is given
// afresh: the kernel caches no entry, attribute or page.
#define FUSE_USE_VERSION 31

#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Lies {
  bool untyped = false;
  int stat_error = 0;
  int open_error = 0;
  bool nlink0 = false;
  std::optional<uint64_t> inode;
  std::optional<uint64_t> size;
  bool twice = false;
  int list_error = 0;
  std::size_t list_after = 0;
};

struct Node {
  bool directory = false;
  std::string data;
  Lies lies;
  uint64_t inode = 0;
  std::vector<std::string> children;  // names, in the order of their rows
};

struct Tree {
  std::map<std::string, Node> nodes;
  Lies every;  // the option rows
  uint64_t next_inode = 2;
};

Tree g_tree;  // the one tree this process serves, made before the mount

int ErrorNumber(const std::string& name) {
  static const std::map<std::string, int> kNames = {
      {"EIO", EIO},       {"ETIMEDOUT", ETIMEDOUT},
      {"ESTALE", ESTALE}, {"ENOTCONN", ENOTCONN},
      {"ENOENT", ENOENT}, {"ENOTDIR", ENOTDIR},
      {"ELOOP", ELOOP},   {"ENAMETOOLONG", ENAMETOOLONG},
      {"EACCES", EACCES}, {"ENOMEM", ENOMEM},
      {"EMFILE", EMFILE},
  };
  const auto it = kNames.find(name);
  if (it == kNames.end()) {
    std::cerr << "lying_fs: unknown error " << name << "\n";
    std::exit(2);
  }
  return it->second;
}

void ReadLie(const std::string& word, Lies* lies) {
  const std::size_t equals = word.find('=');
  const std::string key = word.substr(0, equals);
  const std::string value = equals == std::string::npos ? "" : word.substr(equals + 1);
  if (key == "untyped") {
    lies->untyped = true;
  } else if (key == "stat") {
    lies->stat_error = ErrorNumber(value);
  } else if (key == "open") {
    lies->open_error = ErrorNumber(value);
  } else if (key == "nlink0") {
    lies->nlink0 = true;
  } else if (key == "ino") {
    lies->inode = std::stoull(value);
  } else if (key == "size") {
    lies->size = std::stoull(value);
  } else if (key == "twice") {
    lies->twice = true;
  } else if (key == "list") {
    const std::size_t at = value.find('@');
    lies->list_error = ErrorNumber(value.substr(0, at));
    lies->list_after = at == std::string::npos ? 0 : std::stoul(value.substr(at + 1));
  } else {
    std::cerr << "lying_fs: unknown lie " << word << "\n";
    std::exit(2);
  }
}

std::pair<std::string, std::string> SplitParent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

Node* Add(const std::string& path, bool directory) {
  auto [parent, name] = SplitParent(path);
  const auto up = g_tree.nodes.find(parent);
  if (up == g_tree.nodes.end() || !up->second.directory) return nullptr;
  up->second.children.push_back(name);
  Node& node = g_tree.nodes[path];
  node.directory = directory;
  node.inode = g_tree.next_inode++;
  return &node;
}

void ReadTable(const char* table) {
  Node& root = g_tree.nodes["/"];
  root.directory = true;
  root.inode = 1;
  std::ifstream in(table);
  if (!in) {
    std::cerr << "lying_fs: cannot read " << table << "\n";
    std::exit(2);
  }
  std::string text;
  while (std::getline(in, text)) {
    if (const std::size_t hash = text.find('#'); hash != std::string::npos) text.resize(hash);
    std::istringstream row(text);
    std::string kind;
    if (!(row >> kind)) continue;
    if (kind == "option") {
      std::string word;
      while (row >> word) ReadLie(word, &g_tree.every);
      continue;
    }
    std::string path;
    row >> path;
    Node* node = kind == "dir" || kind == "file" ? Add(path, kind == "dir") : nullptr;
    if (node == nullptr) {
      std::cerr << "lying_fs: cannot make " << kind << " " << path << "\n";
      std::exit(2);
    }
    if (kind == "file") {
      std::string source;
      row >> source;
      if (source != "-") {
        std::ifstream data(source, std::ios::binary);
        node->data.assign(std::istreambuf_iterator<char>(data), {});
      }
    }
    std::string word;
    while (row >> word) ReadLie(word, &node->lies);
  }
}

Node* Find(const char* path) {
  const auto it = g_tree.nodes.find(path);
  return it == g_tree.nodes.end() ? nullptr : &it->second;
}

// A lie of the row or of every entry.
bool Untyped(const Node& n) { return n.lies.untyped || g_tree.every.untyped; }
bool NoLinks(const Node& n) { return n.lies.nlink0 || g_tree.every.nlink0; }
int StatError(const Node& n) {
  return n.lies.stat_error ? n.lies.stat_error : g_tree.every.stat_error;
}
int OpenError(const Node& n) {
  return n.lies.open_error ? n.lies.open_error : g_tree.every.open_error;
}

void Describe(const Node& n, struct stat* st) {
  std::memset(st, 0, sizeof *st);
  st->st_mode = n.directory ? S_IFDIR | 0755 : S_IFREG | 0644;
  st->st_nlink = NoLinks(n) ? 0 : n.directory ? 2 : 1;
  st->st_ino = static_cast<ino_t>(n.lies.inode.value_or(n.inode));
  st->st_size = static_cast<off_t>(n.lies.size.value_or(n.data.size()));
  st->st_uid = ::getuid();
  st->st_gid = ::getgid();
  st->st_mtime = 757382400;  // 01/01/94
}

void* Init(struct fuse_conn_info* conn, struct fuse_config* config) {
  // The listing gives names only: a look at an entry is a lookup of its
  // own, where its lies are told.
  conn->want &= ~static_cast<unsigned>(FUSE_CAP_READDIRPLUS);
  config->use_ino = 1;
  config->entry_timeout = 0;
  config->attr_timeout = 0;
  config->negative_timeout = 0;
  config->direct_io = 1;
  return nullptr;
}

int GetAttr(const char* path, struct stat* st, struct fuse_file_info* /*fi*/) {
  const Node* n = Find(path);
  if (n == nullptr) return -ENOENT;
  if (StatError(*n) != 0) return -StatError(*n);
  Describe(*n, st);
  return 0;
}

int OpenDir(const char* path, struct fuse_file_info* /*fi*/) {
  const Node* n = Find(path);
  if (n == nullptr) return -ENOENT;
  if (OpenError(*n) != 0) return -OpenError(*n);
  return n->directory ? 0 : -ENOTDIR;
}

// Entries are handed on with their place, one past their index, so that a
// listing can fail part way: the call that would go past list_after
// entries fails, after those before it were handed on.
int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset,
            struct fuse_file_info* /*fi*/, enum fuse_readdir_flags /*flags*/) {
  const Node* n = Find(path);
  if (n == nullptr) return -ENOENT;
  std::vector<std::string> names = {".", ".."};
  for (const std::string& name : n->children) {
    names.push_back(name);
    const Node& child = g_tree.nodes[path == std::string("/") ? "/" + name : path + ("/" + name)];
    if (child.lies.twice) names.push_back(name);
  }
  bool filled = false;
  for (auto index = static_cast<std::size_t>(offset); index < names.size(); ++index) {
    if (n->lies.list_error != 0 && index >= 2 + n->lies.list_after) {
      return filled ? 0 : -n->lies.list_error;
    }
    struct stat st;
    std::memset(&st, 0, sizeof st);
    if (index >= 2) {
      const std::string child =
          path == std::string("/") ? "/" + names[index] : path + ("/" + names[index]);
      const Node& c = g_tree.nodes[child];
      Describe(c, &st);
      if (Untyped(c)) st.st_mode = 0;
    } else {
      st.st_mode = S_IFDIR;
      st.st_ino = 1;
    }
    if (fill(buffer, names[index].c_str(), &st, static_cast<off_t>(index + 1),
             static_cast<fuse_fill_dir_flags>(0)) != 0) {
      return 0;
    }
    filled = true;
  }
  return 0;
}

int Open(const char* path, struct fuse_file_info* fi) {
  Node* n = Find(path);
  if (n == nullptr) return -ENOENT;
  if (OpenError(*n) != 0) return -OpenError(*n);
  if (n->directory) return -EISDIR;
  if ((fi->flags & O_TRUNC) != 0) n->data.clear();
  fi->direct_io = 1;
  return 0;
}

int Read(const char* path, char* buffer, std::size_t size, off_t offset,
         struct fuse_file_info* /*fi*/) {
  const Node* n = Find(path);
  if (n == nullptr) return -ENOENT;
  // The data whole, whatever size is reported.
  const auto at = static_cast<std::size_t>(offset);
  if (at >= n->data.size()) return 0;
  const std::size_t count = std::min(size, n->data.size() - at);
  std::memcpy(buffer, n->data.data() + at, count);
  return static_cast<int>(count);
}

int Write(const char* path, const char* buffer, std::size_t size, off_t offset,
          struct fuse_file_info* /*fi*/) {
  Node* n = Find(path);
  if (n == nullptr) return -ENOENT;
  const auto at = static_cast<std::size_t>(offset);
  if (n->data.size() < at + size) n->data.resize(at + size);
  std::memcpy(n->data.data() + at, buffer, size);
  return static_cast<int>(size);
}

int Create(const char* path, mode_t /*mode*/, struct fuse_file_info* fi) {
  if (Find(path) == nullptr && Add(path, false) == nullptr) return -ENOENT;
  fi->direct_io = 1;
  return 0;
}

int Truncate(const char* path, off_t size, struct fuse_file_info* /*fi*/) {
  Node* n = Find(path);
  if (n == nullptr) return -ENOENT;
  n->data.resize(static_cast<std::size_t>(size));
  return 0;
}

int Unlink(const char* path) {
  if (Find(path) == nullptr) return -ENOENT;
  auto [parent, name] = SplitParent(path);
  std::vector<std::string>& children = g_tree.nodes[parent].children;
  for (auto it = children.begin(); it != children.end(); ++it) {
    if (*it == name) {
      children.erase(it);
      break;
    }
  }
  g_tree.nodes.erase(path);
  return 0;
}

int Utimens(const char* path, const struct timespec* /*times*/, struct fuse_file_info* /*fi*/) {
  return Find(path) == nullptr ? -ENOENT : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "Use: lying_fs TABLE MOUNTPOINT [FUSE OPTION...]\n";
    return 2;
  }
  ReadTable(argv[1]);
  struct fuse_operations operations = {};
  operations.init = Init;
  operations.getattr = GetAttr;
  operations.opendir = OpenDir;
  operations.readdir = ReadDir;
  operations.open = Open;
  operations.read = Read;
  operations.write = Write;
  operations.create = Create;
  operations.truncate = Truncate;
  operations.unlink = Unlink;
  operations.utimens = Utimens;
  // The table is this program's first argument, not FUSE's: the rest go
  // on, in the foreground and single-threaded.
  std::vector<char*> args = {argv[0]};
  for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
  char foreground[] = "-f";
  char single[] = "-s";
  args.push_back(foreground);
  args.push_back(single);
  return fuse_main(static_cast<int>(args.size()), args.data(), &operations, nullptr);
}
