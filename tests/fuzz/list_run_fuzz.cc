// Fuzz target: the whole list run over a small tree the input builds in
// the fake file system, run in process through Run with a fake clock, its
// list, console, standard error and exit code checked against a plain
// model of the run (walk_model.h).
//
// Input: a header of eight bytes, then the tree's entries.
//   0  bit 0 a terminal console; bits 1-3 Path: "/P", "/P/", "" (the root),
//      "/NOWHERE", the path of entry E, that path and "/", "/Q", "/P//";
//      bit 4 the search of /P is refused; bits 5-7 Name: "/NEWFILES.BBS",
//      "/P/NEWFILES.BBS", the path of entry F, "/NOWHERE/NEW.BBS",
//      "/Q/NEWFILES.BBS", "NEWFILES.BBS", the path of entry F, "/P/NEWFILES.BBS"
//   1  bits 0-2 Mask: "*.BBS", "*.*", "FILES.BBS", "*", "F?LES.*",
//      "files.bbs", "*.TXT", or a text of the input (a length byte and the
//      bytes, right after the header); bit 3 DateType
//   2, 3  DaysBack, little endian
//   4  year - 1980
//   5  bits 0-6: the month, 1 + value mod 12, and the clock's step, 5 hours
//      x value div 12
//   6  bits 0-6: below 112 the day 1 + value mod 28, value div 28 odd for a
//      clock that goes back; from 112 one of the month's last three days
//   7  E (bits 0-3) and F (bits 4-7): entries by number; E counts every
//      entry, the root "/" first, then /P and /Q; F every entry but links
//      (a list is never made through a link)
// Each entry: a byte (bits 0-2 the kind, bits 3-6 the name, bit 7 a flag),
// a byte choosing the folder it goes into (among /P, /Q and the folders
// made so far, by number modulo their count), the bytes of its name when it
// is the input's (below), then what its kind needs:
//   0 a folder, hidden (the attribute) with the flag
//   1 a folder whose search is refused, with the system attribute with the flag
//   2 a description file: a length (two bytes, little endian), its bytes
//   3 an old list: the list's first two header lines, ended by LF with the
//     flag and by CR LF without, then a length and bytes as a file's
//   4 a link to the entry numbered by the next byte (modulo the entries that
//     are no link, the root "/" first); the same folder on two routes, a
//     loop when it leads up
//   5 a link to a target that is not there
//   6 a FIFO (neither file nor folder)
//   7 an empty file
// Names are taken from a table of sixteen, the last of which is a name of
// the input instead: a length byte (at most 32) and the bytes, '/' and NUL
// made '_', and "", "." and ".." made "_" (no file system holds them).
// An entry whose name its folder already holds is left out; at most 48
// entries are made.
//
// The columns are N1 S13 D22 E32: the reading of the files is the line
// reader target's to fuzz; this one fuzzes what lies around it: the order
// of the walk, the folders it leaves out or meets twice, the trace lines of
// the list and of each description file, the list's creation and header,
// and the warnings on standard error.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "app/driver.h"
#include "list_model.h"
#include "support/env_wrapper.h"
#include "support/fake_env.h"
#include "support/fault_env.h"
#include "walk_model.h"

namespace veldrix {
namespace {

using model::Tree;
using testing::FakeEnv;
using testing::FaultEnv;
using testing::MemoryConsoleDevice;

constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kMostEntries = 48;

// Shows both sides of a difference before it aborts.
template <typename T>
void CheckSame(const char* what, const T& got, const T& expected) {
  if (got == expected) return;
  std::fprintf(stderr, "list_run: %s differs\n", what);
  if constexpr (std::is_same_v<T, std::string>) {
    std::fprintf(stderr, "--- program:\n%s\n--- model:\n%s\n", got.c_str(), expected.c_str());
  }
  std::abort();
}

constexpr std::string_view kNames[15] = {
    "FILES.BBS", "files.bbs",    "A",     "B",  "DIR",    "SUB.BBS",   ".hidden",           "X.TXT",
    "FILES",     "NEWFILES.BBS", "Z.BBS", "~1", ".a.BBS", "F1LES.BBS", "\x07\xC4 AREA.BBS",
};
constexpr std::string_view kMasks[7] = {"*.BBS",   "*.*",       "FILES.BBS", "*",
                                        "F?LES.*", "files.bbs", "*.TXT"};

// The bytes of the input, read from the front; past the end every read
// gives zeros and nothing.
class Input {
 public:
  Input(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::string Bytes(std::size_t n) {
    const std::size_t count = std::min(n, size_ - std::min(at_, size_));
    std::string out(reinterpret_cast<const char*>(data_) + at_, count);
    at_ += count;
    return out;
  }
  std::size_t Length() {
    const std::size_t low = Byte();
    return low | (std::size_t{Byte()} << 8);
  }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

struct Plan {
  Tree tree;
  model::RunPlan run;
};

std::string Name(uint8_t index, Input& in) {
  if (index < 15) return std::string(kNames[index]);
  std::string name = in.Bytes(std::min<std::size_t>(in.Byte(), 32));
  for (char& c : name) {
    if (c == '/' || c == '\0') c = '_';
  }
  return name.empty() || name == "." || name == ".." ? "_" : name;
}

std::string ListHead(bool line_feeds) {
  const std::string end = line_feeds ? "\n" : "\r\n";
  return std::string(model::kListHeader[0]) + end + std::string(model::kListHeader[1]) + end;
}

Plan ReadPlan(const uint8_t* data, std::size_t size) {
  Input in(data, size);
  uint8_t header[kHeaderSize];
  for (uint8_t& byte : header) byte = in.Byte();
  Plan plan;
  Tree& tree = plan.tree;
  model::RunPlan& run = plan.run;

  run.terminal = (header[0] & 1) != 0;
  const int mask = header[1] & 7;
  run.mask = mask < 7 ? std::string(kMasks[mask]) : in.Bytes(in.Byte());
  run.columns.date_type = (header[1] >> 3) & 1;
  run.columns.days_back = static_cast<int16_t>(static_cast<uint16_t>(header[2] | header[3] << 8));
  const int month = header[5] & 0x7F;
  const int day = header[6] & 0x7F;
  run.clock.year = 1980 + header[4];
  run.clock.month = 1 + month % 12;
  run.clock.day = day >= 112 ? model::DaysInMonth(run.clock.year, run.clock.month) - (day - 112) % 3
                             : 1 + day % 28;
  const int64_t step = int64_t{5 * 3600} * (month / 12);
  run.clock.step = (day / 28) % 2 != 0 ? -step : step;

  Tree::Node p;
  p.path = "/P";
  p.name = "P";
  p.refused = (header[0] & 0x10) != 0;
  std::vector<std::size_t> folders = {tree.Add(0, p)};
  Tree::Node q;
  q.path = "/Q";
  q.name = "Q";
  folders.push_back(tree.Add(0, q));
  std::vector<std::size_t> targets = {0, folders[0], folders[1]};  // entries that are no link

  while (!in.empty() && tree.nodes.size() < kMostEntries) {
    const uint8_t what = in.Byte();
    const std::size_t parent = folders[in.Byte() % folders.size()];
    const bool flag = (what & 0x80) != 0;
    Tree::Node node;
    node.name = Name((what >> 3) & 15, in);
    node.path = tree.nodes[parent].path + "/" + node.name;
    switch (what & 7) {
      case 0:
        node.hidden = flag;
        break;
      case 1:
        node.refused = true;
        node.system = flag;
        break;
      case 2:
        node.kind = Tree::Node::kFile;
        node.contents = in.Bytes(in.Length());
        break;
      case 3:
        node.kind = Tree::Node::kFile;
        node.contents = ListHead(flag) + in.Bytes(in.Length());
        break;
      case 4:
        node.kind = Tree::Node::kLink;
        node.target = tree.nodes[targets[in.Byte() % targets.size()]].path;
        break;
      case 5:
        node.kind = Tree::Node::kLink;
        node.target = "/NOWHERE/" + node.name;
        break;
      case 6:
        node.kind = Tree::Node::kSpecial;
        break;
      default:
        node.kind = Tree::Node::kFile;
        break;
    }
    if (tree.Find(node.path)) continue;  // the folder holds the name
    // The fixed names of the list are never links either.
    if (node.kind == Tree::Node::kLink &&
        (node.path == "/P/NEWFILES.BBS" || node.path == "/Q/NEWFILES.BBS")) {
      continue;
    }
    const std::size_t added = tree.Add(parent, node);
    if (node.kind == Tree::Node::kFolder) folders.push_back(added);
    if (node.kind != Tree::Node::kLink) targets.push_back(added);
  }

  const std::string entry_path = tree.nodes[(header[7] & 15) % tree.nodes.size()].path;
  const std::string paths[8] = {"/P", "/P/", "", "/NOWHERE", entry_path, entry_path + "/",
                                "/Q", "/P//"};
  run.path = paths[(header[0] >> 1) & 7];
  const std::string list_entry = tree.nodes[targets[(header[7] >> 4) % targets.size()]].path;
  const std::string names[8] = {"/NEWFILES.BBS",    "/P/NEWFILES.BBS", list_entry,
                                "/NOWHERE/NEW.BBS", "/Q/NEWFILES.BBS", "NEWFILES.BBS",
                                list_entry,         "/P/NEWFILES.BBS"};
  run.name = names[header[0] >> 5];
  return plan;
}

// The fake platform with standard output a terminal.
class TerminalEnv : public testing::EnvWrapper {
 public:
  explicit TerminalEnv(Env& target) : EnvWrapper(target) {}
  ConsoleDevice& StandardOutput() override { return device; }
  MemoryConsoleDevice device{true};
};

// The tree of `plan` in the fake file system.
void Build(const Tree& tree, FakeEnv& env, FaultEnv& faults) {
  for (std::size_t i = 1; i < tree.nodes.size(); ++i) {
    const Tree::Node& node = tree.nodes[i];
    switch (node.kind) {
      case Tree::Node::kFolder: {
        const uint8_t attributes =
            (node.hidden ? attr::kHidden : 0) | (node.system ? attr::kSystem : 0);
        env.AddDirectory(node.path, static_cast<uint8_t>(attributes));
        if (node.refused) {
          faults.Fail(testing::Call::kOpenDirectory, node.path,
                      Status::Error(err::kAccessDenied, Op::kOpen));
        }
        break;
      }
      case Tree::Node::kFile:
        env.AddFile(node.path, node.contents);
        break;
      case Tree::Node::kSpecial:
        env.AddSpecial(node.path);
        break;
      case Tree::Node::kLink:
        env.AddDirectoryLink(node.path, node.target);
        break;
    }
  }
}

struct Outcome {
  std::optional<std::string> list;
  std::string console;
  std::string standard_error;
  int exit_code = 0;
};

Outcome RunInProcess(const Plan& plan) {
  FakeEnv fake;
  TerminalEnv terminal(fake);
  FaultEnv env(plan.run.terminal ? static_cast<Env&>(terminal) : fake);
  Build(plan.tree, fake, env);
  const model::RunPlan& run = plan.run;
  fake.clock.SetDate({run.clock.year, run.clock.month, run.clock.day});
  fake.clock.step = run.clock.step;
  const std::string days = "A" + std::to_string(run.columns.days_back);
  const std::string type = "T" + std::to_string(run.columns.date_type);
  const std::vector<std::string_view> parameters = {run.path, run.mask, run.name, "N1", "S13",
                                                    "D22",    "E32",    days,     type};
  Outcome outcome;
  outcome.exit_code = Run(parameters, env);
  outcome.list = fake.FileContents(run.name);
  outcome.console = run.terminal ? terminal.device.output : fake.console.output;
  outcome.standard_error = fake.standard_error;
  return outcome;
}

}  // namespace
}  // namespace veldrix

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace veldrix;
  if (size < kHeaderSize) return 0;
  const Plan plan = ReadPlan(data, size);
  const Outcome outcome = RunInProcess(plan);
  const model::RunOutput expected = model::WholeRun(plan.tree, plan.run);
  CheckSame("standard error", outcome.standard_error, expected.standard_error);
  CheckSame("console", outcome.console, expected.console);
  CheckSame("exit code", outcome.exit_code, expected.exit_code);
  CheckSame("list", outcome.list.value_or("(no file)"), expected.list.value_or("(no file)"));
  return 0;
}
