/*
 * Plays clock, console and file system in memory. The tree is the map nodes_, keyed by full path;
 * a directory's node also lists its children's names in `order`, and both must change together, as
 * Make and Remove see to. Find stops at a link in the last place of a path, while Resolve follows
 * it. Opening a path logs it, resolves it and hands out an object bound to this FakeEnv, which
 * must therefore outlive it. Open files read their node live, so changes made by a test in between
 * show up; an open directory keeps its list of names until Rewind.
 */
#include "support/fake_env.h"

#include <algorithm>
#include <cstring>

#include "support/fake_path.h"

namespace veldrix::testing {
namespace {

// "/a/b" gives "/a" and "b"; "/a" gives "/" and "a", where a plain cut would leave an empty parent
// that is no key of the tree. The path must contain a slash.
std::pair<std::string, std::string> SplitParent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  std::string parent = slash == 0 ? "/" : path.substr(0, slash);
  return {parent, path.substr(slash + 1)};
}

constexpr int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, so that a leap day falls at the end of its year; January and
  // February belong to the year before.
  y -= m <= 2 ? 1 : 0;
  // Division truncates toward zero, so negative years are shifted first: -1 becomes -400 and lands
  // in era -1, which keeps yoe within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Days since 1 March. For 5 May the month index is 2, and (153 * 2 + 2) / 5 = 61 days of March
  // and April, plus 4, make 65.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 5 May 1994: era 4, yoe 394, doe 143970, so 584388 + 143970 - 719468 = 8890.
  return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil, through the same eras and March years: 8890 gives era 4, doe
// 143970, yoe 394 and doy 65, hence 5 May 1994.
CivilDate CivilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes the leap days out of doe before dividing by 365; otherwise the last days of an era would
  // spill into a year too many.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return CivilDate{static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)};
}

// Rounds down for a positive b, so times before 1970 fall on the right day: -1 / 86400 is 0 with
// remainder -1, which gives day -1.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }

}  // namespace

// utc_offset is in seconds and positive where local time is ahead of UTC. Noon on 5 May 1994 at an
// offset of 3600 is 8890 * 86400 + 43200 - 3600 = 768135600.
int64_t FakeClock::LocalTime(CivilDate date, int hour, int minute, int second) const {
  return DaysFromCivil(date.year, date.month, date.day) * kSecondsPerDay + hour * 3600 +
         minute * 60 + second - utc_offset;
}

void FakeClock::SetDate(CivilDate date) { now = LocalTime(date, 12, 0, 0); }

// Shifts to local time, cuts to whole days and shifts the following midnight back, so *next_day is
// the first second of the next local date. Up to there a caller can reuse the date, and
// `conversions` shows how often it asked.
CivilDate FakeClock::LocalDate(int64_t time, int64_t* next_day) {
  ++conversions;
  const int64_t day = FloorDiv(time + utc_offset, kSecondsPerDay);
  *next_day = (day + 1) * kSecondsPerDay - utc_offset;
  return CivilFromDays(day);
}

Status MemoryConsoleDevice::Write(std::string_view data) {
  ++writes;
  output.append(data);
  return Status::Ok();
}

std::string Concat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out.append(part);
  return out;
}

// A line end closes a line rather than opening one: "a\n" gives one line, "a\n\nb" three, and an
// empty text none. line_end must not be empty, or `start` would stand still.
std::vector<std::string> SplitLines(const std::string& text, std::string_view line_end) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t stop = text.find(line_end, start);
    if (stop == std::string::npos) stop = text.size();
    lines.push_back(text.substr(start, stop - start));
    start = stop + line_end.size();
  }
  return lines;
}

// Hands out at most chunk_ bytes a call, so readers meet short reads: 8 bytes in chunks of 3
// arrive as 3, 3 and 2, and then 0 marks the end.
Status MemorySequentialFile::Read(char* buffer, std::size_t n, std::size_t* got) {
  const std::size_t count = std::min({n, chunk_, data_.size() - position_});
  std::memcpy(buffer, data_.data() + position_, count);
  position_ += count;
  *got = count;
  return Status::Ok();
}

// The list file of the fake tree: its bytes land in the tree's node.
class FakeListFile : public WritableFile {
 public:
  FakeListFile(FakeEnv& env, std::string path, uint64_t inode)
      : env_(env), path_(std::move(path)), inode_(inode) {}
  Status Append(std::string_view data) override {
    // Appended bytes are in the tree at once, without waiting for Close.
    env_.nodes_[path_].contents.append(data);
    return Status::Ok();
  }
  Status Close() override { return Status::Ok(); }
  // The same inode as a FakeTreeFile of this node reports, so the list file can be recognised when
  // it is met again while reading.
  FileId Id() const override { return FileId{1, inode_, true}; }

 private:
  FakeEnv& env_;
  std::string path_;
  uint64_t inode_;
};

// A file of the fake tree, read from its node as it stands, up to the size
// it had when it was opened.
class FakeTreeFile : public SequentialFile {
 public:
  FakeTreeFile(FakeEnv& env, std::string path, FakeEnv::Node& node)
      : env_(env),
        path_(std::move(path)),
        node_(node),
        size_at_open_(node.reported_size.value_or(node.contents.size())),
        version_at_open_(node.version),
        id_{1, node.inode, true} {}
  Status Read(char* buffer, std::size_t n, std::size_t* got) override {
    // A reported size of 4 on 10 bytes ends the reading at 4; one of 20 ends it at the 10 that are
    // there.
    const std::size_t end = std::min(size_at_open_, node_.contents.size());
    // The inner min keeps the subtraction from wrapping when a rewrite has left less than was
    // already read.
    const std::size_t count = std::min(n, end - std::min(position_, end));
    std::memcpy(buffer, node_.contents.data() + position_, count);
    position_ += count;
    *got = count;
    return Status::Ok();
  }
  Status Close() override {
    ++env_.closes[path_];
    return Status::Ok();
  }
  FileId Id() const override { return id_; }
  // The version catches a rewrite of equal length, which the sizes alone would miss.
  Status Changed(bool* changed) override {
    // The read past the size at the open finds more: the file grew, or
    // its reported size was short.
    *changed = node_.contents.size() != size_at_open_ || node_.version != version_at_open_;
    return Status::Ok();
  }

 private:
  FakeEnv& env_;
  std::string path_;
  FakeEnv::Node& node_;
  std::size_t size_at_open_;
  uint64_t version_at_open_;
  std::size_t position_ = 0;
  FileId id_;
};

// The names are a copy taken at the open, but Next looks each one up anew. An entry removed in the
// meantime is still listed, with no attributes and an empty id, and a new one stays out until
// Rewind.
class FakeDirectory : public Directory {
 public:
  FakeDirectory(FakeEnv& env, std::string path, const FakeEnv::Node& node)
      : env_(env), path_(std::move(path)), names_(node.order), id_{1, node.inode, true} {}
  FileId Id() const override { return id_; }
  Status Next(DirEntry* entry, bool* found) override {
    *found = next_ < names_.size();
    if (!*found) return Status::Ok();
    current_ = names_[next_++];
    const std::string child = Child(current_);
    const FakeEnv::Node* node = env_.Find(child);
    // `node` may be the link itself and `target` what it leads to. Attributes come from the link,
    // while kind and id come from the target.
    const FakeEnv::Node* target = env_.Resolve(child);
    entry->name = current_;
    entry->attributes = node ? node->attributes : 0;
    entry->regular_file = target && target->kind == FakeEnv::Node::kFile;
    // A link whose target is missing, or that runs in a circle, resolves to nothing.
    entry->unfollowed_link = node && node->kind == FakeEnv::Node::kLink && target == nullptr;
    entry->link = node && node->kind == FakeEnv::Node::kLink;
    if (target && target->kind == FakeEnv::Node::kDirectory) entry->attributes |= attr::kDirectory;
    // The target's id: a directory and a link to it report the same one, so a caller can tell that
    // they are one place.
    current_id_ = target ? FileId{1, target->inode, true} : FileId{};
    return Status::Ok();
  }
  FileId EntryId() override { return current_id_; }
  Status OpenSubdirectory(std::string_view name, std::unique_ptr<Directory>* out) override {
    return env_.OpenDirectoryAt(Child(name), out);
  }
  Status OpenFile(std::string_view name, std::unique_ptr<SequentialFile>* out) override {
    return env_.OpenFileAt(Child(name), out);
  }
  bool EntryGone(std::string_view name) override {
    const FakeEnv::Node* node = env_.Resolve(Child(name));
    // A name that now leads to something other than a directory counts as gone too.
    return node == nullptr || node->kind != FakeEnv::Node::kDirectory;
  }
  // Takes the list anew. If the directory has vanished, the list is empty and the call still
  // succeeds.
  Status Rewind() override {
    const FakeEnv::Node* node = env_.Resolve(path_);
    names_ = node != nullptr && node->kind == FakeEnv::Node::kDirectory
                 ? node->order
                 : std::vector<std::string>{};
    next_ = 0;
    current_id_ = FileId{};
    return Status::Ok();
  }

 private:
  std::string Child(std::string_view name) const {
    // At the root a plain join would give "//name".
    return path_ == "/" ? "/" + std::string(name) : path_ + "/" + std::string(name);
  }

  FakeEnv& env_;
  std::string path_;
  std::vector<std::string> names_;
  std::size_t next_ = 0;
  std::string current_;
  FileId id_;
  FileId current_id_;
};

// The root must be there before anything else: Make creates missing parents upward and stops at
// the first one it finds.
FakeEnv::FakeEnv() {
  Node root;
  root.kind = Node::kDirectory;
  root.inode = next_inode_++;
  nodes_["/"] = root;
}

FakeEnv::~FakeEnv() = default;

// Replaces links in the directory parts of a path and leaves the last part alone, since only
// prefixes that end before a slash are looked up. With /l a link to /d, "/l/f" becomes "/d/f" but
// "/l" stays. Each replacement starts over, because the target may pass through links itself; the
// limit of 64 ends a circle.
std::string FakeEnv::ThroughLinks(const std::string& path) const {
  std::string p = FakePath(path);
  for (int hops = 0; hops < 64; ++hops) {
    bool followed = false;
    for (std::size_t slash = p.find('/', 1); slash != std::string::npos;
         slash = p.find('/', slash + 1)) {
      auto it = nodes_.find(p.substr(0, slash));
      if (it != nodes_.end() && it->second.kind == Node::kLink) {
        p = FakePath(it->second.target + p.substr(slash));
        followed = true;
        break;
      }
    }
    if (!followed) break;
  }
  return p;
}

FakeEnv::Node* FakeEnv::Find(const std::string& path) {
  auto it = nodes_.find(ThroughLinks(path));
  return it == nodes_.end() ? nullptr : &it->second;
}

// Follows a link in the last place as well, through up to 16 steps. A circle ends in nullptr, just
// as a missing path does.
const FakeEnv::Node* FakeEnv::Resolve(const std::string& path) const {
  std::string p = ThroughLinks(path);
  for (int hops = 0; hops < 16; ++hops) {
    auto it = nodes_.find(p);
    if (it == nodes_.end()) return nullptr;
    if (it->second.kind != Node::kLink) return &it->second;
    p = ThroughLinks(it->second.target);
  }
  return nullptr;
}

// Creates a node or gives an existing one a new kind and attributes. Contents, link target and
// inode of an existing node stay, so callers set what they need on the returned reference.
FakeEnv::Node& FakeEnv::Make(const std::string& raw, Node::Kind kind, uint8_t attributes) {
  const std::string path = FakePath(raw);
  if (path != "/") {
    auto [parent, name] = SplitParent(path);
    Node* up = Find(parent);
    if (up == nullptr) {
      AddDirectory(parent);
      up = Find(parent);
    }
    // Must run before nodes_[path] below creates the entry. Making the same path twice would
    // otherwise list its name twice.
    if (nodes_.find(path) == nodes_.end()) up->order.push_back(name);
    if (!name.empty() && name[0] == '.') attributes |= attr::kHidden;
  }
  Node& node = nodes_[path];
  node.kind = kind;
  node.attributes = attributes;
  // Inode 0 means none given yet; a node made again keeps its identity.
  if (node.inode == 0) node.inode = next_inode_++;
  return node;
}

void FakeEnv::AddDirectory(const std::string& path, uint8_t attributes) {
  // An existing directory keeps its attributes; those passed in are ignored.
  if (Node* existing = Find(path); existing && existing->kind == Node::kDirectory) return;
  Make(path, Node::kDirectory, attributes);
}

void FakeEnv::AddFile(const std::string& path, std::string contents, uint8_t attributes) {
  Make(path, Node::kFile, attributes).contents = std::move(contents);
}

void FakeEnv::AddSpecial(const std::string& path) { Make(path, Node::kSpecial, 0); }

void FakeEnv::SetInode(const std::string& path, uint64_t inode) {
  if (Node* node = Find(path)) node->inode = inode;
}

void FakeEnv::Remove(const std::string& raw) {
  const std::string path = FakePath(raw);
  // Without its root the tree could hold nothing more.
  if (path == "/") return;
  auto [parent, name] = SplitParent(path);
  if (Node* up = Find(parent)) {
    std::erase(up->order, name);
  }
  for (auto it = nodes_.begin(); it != nodes_.end();) {
    // The added slash confines the match to what lies below: removing /a takes /a/b along but
    // leaves /ab.
    const bool below = it->first == path || it->first.starts_with(path + "/");
    it = below ? nodes_.erase(it) : std::next(it);
  }
}

// Affects files opened from now on, since the size is read at the open. The contents stay as they
// are.
void FakeEnv::SetReportedSize(const std::string& path, std::size_t size) {
  if (Node* node = Find(path); node != nullptr && node->kind == Node::kFile) {
    node->reported_size = size;
  }
}

void FakeEnv::AddDirectoryLink(const std::string& path, const std::string& target) {
  Make(path, Node::kLink, 0).target = target;
}

// nullopt tells a missing file, or something that is no file, from an empty one.
std::optional<std::string> FakeEnv::FileContents(const std::string& path) const {
  const Node* node = Resolve(path);
  if (node == nullptr || node->kind != Node::kFile) return std::nullopt;
  return node->contents;
}

void FakeEnv::AppendToFile(const std::string& path, std::string_view text) {
  if (Node* node = Find(path); node != nullptr && node->kind == Node::kFile) {
    node->contents.append(text);
    // Tells readers that already have the file open, through Changed.
    ++node->version;
  }
}

void FakeEnv::RewriteFile(const std::string& path, std::string contents) {
  if (Node* node = Find(path); node != nullptr && node->kind == Node::kFile) {
    node->contents = std::move(contents);
    ++node->version;
  }
}

// The parent must exist, as Make would otherwise create it silently. An existing file is emptied
// if it has no contents or if `replaceable` accepts its first kReplaceableHead bytes; a refusal
// leaves the tree untouched.
Status FakeEnv::CreateWritableFile(std::string_view raw, Replaceable* replaceable,
                                   std::unique_ptr<WritableFile>* out) {
  const std::string path = FakePath(raw);
  auto [parent, name] = SplitParent(path);
  const Node* up = Resolve(parent);
  if (up == nullptr || up->kind != Node::kDirectory) {
    return Status::Error(err::kPathNotFound, Op::kCreate);
  }
  if (const Node* existing = Resolve(path); existing && existing->kind != Node::kFile) {
    return Status::Error(err::kAccessDenied, Op::kCreate).At(raw);
  } else if (existing != nullptr && !existing->contents.empty() &&
             !replaceable(std::string_view(existing->contents).substr(0, kReplaceableHead))) {
    return Status::Error(err::kFileExists, Op::kCreate).At(raw);
  }
  Node& node = Make(path, Node::kFile, 0);
  node.contents.clear();
  *out = std::make_unique<FakeListFile>(*this, path, node.inode);
  return Status::Ok();
}

Status FakeEnv::OpenSequentialFile(std::string_view raw, std::unique_ptr<SequentialFile>* out) {
  // The limit applies to the path as the caller wrote it. Opening by name through a Directory goes
  // straight to OpenFileAt, so deep files stay within reach that way.
  if (path_max && raw.size() > *path_max) {
    opened_files.push_back(FakePath(raw));
    return Status::Error(err::kPathNotFound, Op::kOpen);
  }
  return OpenFileAt(FakePath(raw), out);
}

Status FakeEnv::OpenDirectory(std::string_view raw, std::unique_ptr<Directory>* out) {
  out->reset();
  if (path_max && raw.size() > *path_max) {
    opened_directories.push_back(FakePath(raw));
    return Status::Error(err::kPathNotFound, Op::kOpen);
  }
  return OpenDirectoryAt(FakePath(raw), out);
}

// Tells a missing last part from a missing directory on the way: with /d present, "/d/x" is
// kFileNotFound and "/e/x" is kPathNotFound.
Status FakeEnv::NotFound(const std::string& path) const {
  const Node* up = Resolve(SplitParent(path).first);
  return Status::Error(up && up->kind == Node::kDirectory ? err::kFileNotFound : err::kPathNotFound,
                       Op::kOpen);
}

Status FakeEnv::OpenFileAt(const std::string& path, std::unique_ptr<SequentialFile>* out) {
  out->reset();
  // Logged before the lookup, so failed attempts are in the list as well.
  opened_files.push_back(path);
  const Node* node = Resolve(path);
  if (node == nullptr) return NotFound(path);
  if (node->kind != Node::kFile) return Status::Error(err::kAccessDenied, Op::kOpen);
  // The tree is this object's own: its nodes may change through the file.
  *out = std::make_unique<FakeTreeFile>(*this, path, const_cast<Node&>(*node));
  return Status::Ok();
}

Status FakeEnv::OpenDirectoryAt(const std::string& path, std::unique_ptr<Directory>* out) {
  out->reset();
  opened_directories.push_back(path);
  const Node* node = Resolve(path);
  if (node == nullptr) return NotFound(path);
  // A file opened as a directory reports a missing path, whereas a directory opened as a file is
  // denied.
  if (node->kind != Node::kDirectory) return Status::Error(err::kPathNotFound, Op::kOpen);
  *out = std::make_unique<FakeDirectory>(*this, path, *node);
  return Status::Ok();
}

}  // namespace veldrix::testing
