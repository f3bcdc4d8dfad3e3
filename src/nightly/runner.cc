/*
 * Runs the list program into a temporary file beside the old list and puts that file in place only
 * after the result has passed its tests. Main settles the parameters and the user, Prepare opens
 * the folders, and ListRun takes the lock, writes, judges and publishes. The steps share the
 * fields of Run and return 0 to go on or the exit code to end with, so the first other result ends
 * the run. The lock and the temporary file are reached through the one folder handle that Prepare
 * opened, and temp_name_ tells whether a temporary file is still to be removed.
 */
#include "nightly/runner.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/driver.h"
#include "app/options.h"
#include "app/version.h"
#include "console/report.h"
#include "list/list_file.h"
#include "nightly/config.h"
#include "nightly/folders.h"

namespace veldrix::nightly {
namespace {

constexpr std::string_view kMe = "veldrix-nightly";

constexpr std::string_view kUsage =
    "usage: veldrix-nightly [-e] [-n] [-q] [-v] [-t TRACE] [--] Path Mask Name Nn Sn Dn En [An] "
    "[Tn]\n"
    "       veldrix-nightly [-e] [-n] [-q] [-v] [-t TRACE] -c CONFIG\n"
    "       veldrix-nightly --help | --version\n";

constexpr std::string_view kHelp =
    "Runs veldrix for one list and puts the new list in place of yesterday's only when the run\n"
    "succeeded; a failed, interrupted or refused run keeps yesterday's list as it was.\n"
    "\n"
    "  -c, --config CONFIG      read Path, Mask, Name, the options and the user from CONFIG\n"
    "  -e, --require-entries    keep yesterday's list when the new one holds no entry\n"
    "  -n, --no-wait            end with 75 at once when another run for the list is under way\n"
    "  -q, --quiet              do not report the faulty lines of the description files\n"
    "  -t, --trace TRACE        write the run's trace to the file TRACE\n"
    "  -v, --verbose            say on standard output how many entries the new list holds\n"
    "      --help               show this help\n"
    "      --version            show the version\n"
    "\n"
    "CONFIG holds lines KEY=VALUE (# begins a comment), values taken as written:\n"
    "  Path=FOLDER              the highest folder of the file areas\n"
    "  Mask=MASK                the description files to read, such as *.BBS\n"
    "  Name=FILE                the list, an absolute path in a folder of its own\n"
    "  Options=WORDS            the options, such as N1 S13 D22 E32 A14 T0\n"
    "  RequireEntries=yes|no    as -e\n"
    "  User=USER                the user the run has the rights of (a name or a number)\n"
    "\n"
    "Exit codes:\n"
    "  0                        the list was replaced\n"
    "  1                        the runner could not do its part, or -e kept yesterday's list\n"
    "  2-5, 101-203             the list run stopped (file or path not found, access denied, ...)\n"
    "  64                       a wrong command line\n"
    "  66                       Path was not found, or no description file matched Mask\n"
    "  75                       -n found another run for the list\n"
    "  77                       started as root for a folder another user can change\n"
    "  78                       a wrong CONFIG, a wrong option, or a User it cannot become\n"
    "  80                       Name exists and is not a list (it is left alone)\n"
    "  128+N                    stopped by signal N (HUP, INT, TERM, QUIT, USR1, USR2, ALRM, "
    "PIPE)\n";

/// The meaning of an exit code of the list run.
std::string_view Meaning(int code) {
  switch (code) {
    case 2:
      return "file not found";
    case 3:
      return "path not found";
    case 4:
      return "too many open files";
    case 5:
      return "access denied";
    case 80:
      return "Name is not a list";
    case 101:
      return "disk write error";
    case 150:
      return "disk is write-protected";
    case 160:
      return "device write fault";
    case 161:
      return "device read fault";
    case 162:
      return "hardware failure";
    case 203:
      return "out of memory";
    case 255:
      return "stopped by Ctrl-C";
    default:
      // Empty words make Judge print the number alone, without brackets.
      return {};
  }
}

std::string Count(int64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

/// The command line, read.
struct CommandLine {
  std::string config;
  // Kept apart from the text of `config`, so that ParseCommandLine can tell which form of the
  // command line it has.
  bool has_config = false;
  bool require_entries = false;
  bool no_wait = false;
  bool quiet = false;
  bool verbose = false;
  std::string trace;
  std::vector<std::string> parameters;
};

// kUsage may come with an empty complaint; Main then prints the usage lines alone.
enum class Parsed : uint8_t { kRun, kHelp, kVersion, kUsage };

// Reads the flags of a command line, one word at a time.
class FlagReader {
 public:
  FlagReader(std::span<const std::string_view> arguments, CommandLine* line, std::string* complaint)
      : arguments_(arguments), line_(line), complaint_(complaint) {}

  /// Reads the flags; false on a wrong one. `*next` gets the first
  /// parameter's place.
  bool Read(std::size_t* next) {
    for (; at_ < arguments_.size(); ++at_) {
      const std::string_view word = arguments_[at_];
      if (word == "--") {
        ++at_;
        break;
      }
      // An empty word, a lone "-" or a word without a leading '-' is the first parameter, and the
      // flags end there.
      if (word.size() < 2 || word[0] != '-') break;
      if (!(word.starts_with("--") ? Long(word) : Short(word))) return false;
    }
    *next = at_;
    return true;
  }

 private:
  // The value of `flag`: `attached` to it, or the next word.
  bool Value(std::string_view flag, std::string_view attached, std::string* out) {
    if (!attached.empty()) {
      *out = attached;
      return true;
    }
    // at_ still stands on the flag's own word here, so the value is the word after it. Moving at_
    // onto that word keeps Read from taking the value for a flag.
    if (at_ + 1 >= arguments_.size()) {
      *complaint_ = std::string(flag) + " needs a value";
      return false;
    }
    *out = arguments_[++at_];
    return true;
  }

  // Long and Short both end here, so the two spellings of a switch cannot drift apart.
  bool Switch(std::string_view flag) {
    if (flag == "--require-entries" || flag == "-e") {
      line_->require_entries = true;
    } else if (flag == "--no-wait" || flag == "-n") {
      line_->no_wait = true;
    } else if (flag == "--quiet" || flag == "-q") {
      line_->quiet = true;
    } else if (flag == "--verbose" || flag == "-v") {
      line_->verbose = true;
    } else {
      *complaint_ = "unknown flag " + Shown(flag);
      return false;
    }
    return true;
  }

  bool Long(std::string_view word) {
    const std::size_t equals = word.find('=');
    // The first '=' divides the word: --trace=a=b gives the flag --trace and the value a=b.
    // Without one, substr takes the whole word.
    const std::string_view flag = word.substr(0, equals);
    const std::string_view attached =
        equals == std::string_view::npos ? std::string_view() : word.substr(equals + 1);
    if (flag == "--config") {
      line_->has_config = true;
      return Value(flag, attached, &line_->config);
    }
    if (flag == "--trace") return Value(flag, attached, &line_->trace);
    // This comes before Switch, so that --quiet=no is refused instead of turning quiet on.
    if (equals != std::string_view::npos) {
      *complaint_ = std::string(flag) + " takes no value";
      return false;
    }
    return Switch(flag);
  }

  bool Short(std::string_view word) {
    for (std::size_t k = 1; k < word.size(); ++k) {
      const char letter = word[k];
      // c and t end the group of letters, as what follows is their value: -nt/tmp/x sets no_wait
      // and traces to /tmp/x, and -nt /tmp/x does the same with the next word.
      if (letter == 'c' || letter == 't') {
        if (letter == 'c') line_->has_config = true;
        return Value(word.substr(0, k + 1), word.substr(k + 1),
                     letter == 'c' ? &line_->config : &line_->trace);
      }
      // The letter is made a flag of its own, so that a complaint about -nqz names -z and not the
      // whole word.
      const char flag[] = {'-', letter};
      if (!Switch(std::string_view(flag, 2))) return false;
    }
    return true;
  }

  std::span<const std::string_view> arguments_;
  CommandLine* line_;
  std::string* complaint_;
  // The place of the word being read, shared by Read and Value because a value may use up the next
  // word.
  std::size_t at_ = 0;
};

Parsed ParseCommandLine(std::span<const std::string_view> arguments, CommandLine* line,
                        std::string* complaint) {
  // These two count only when they stand alone. Read as a flag among other words, --help reaches
  // Switch and is refused as unknown.
  if (arguments.size() == 1 && arguments[0] == "--help") return Parsed::kHelp;
  if (arguments.size() == 1 && arguments[0] == "--version") return Parsed::kVersion;
  std::size_t next = 0;
  FlagReader flags(arguments, line, complaint);
  if (!flags.Read(&next)) return Parsed::kUsage;
  line->parameters.assign(arguments.begin() + static_cast<std::ptrdiff_t>(next), arguments.end());
  // A flag typed after the parameters would be taken for one of them.
  for (std::size_t p = 1; p < line->parameters.size(); ++p) {
    // The loop begins at the second parameter, since the first may begin with '-' after a "--". A
    // lone "-" is let through, being no flag to Read either.
    if (line->parameters[p].size() > 1 && line->parameters[p][0] == '-') {
      *complaint = "the flag " + Shown(line->parameters[p]) +
                   " comes after the parameters; give the flags first";
      return Parsed::kUsage;
    }
  }
  if (line->has_config && !line->parameters.empty()) {
    *complaint = "-c takes the parameters from CONFIG; give none after it";
    return Parsed::kUsage;
  }
  if (!line->has_config && line->parameters.size() < 8) return Parsed::kUsage;
  return Parsed::kRun;
}

/// Standard output of the run: the trace's device, the rest the real
/// platform's.
class TraceEnv final : public Env {
 public:
  // Both are held by reference and must outlive this object. ListRun uses its TraceEnv for the
  // last time before it closes the trace.
  TraceEnv(Env& base, ConsoleDevice& trace) : base_(base), trace_(trace) {}
  const BreakFlag& CtrlBreak() const override { return base_.CtrlBreak(); }
  char PathSeparator() const override { return base_.PathSeparator(); }
  // The one answer that differs from base_. An Env method with a body of its own that is not
  // forwarded in this class would pass base_ by without a word from the compiler.
  ConsoleDevice& StandardOutput() override { return trace_; }
  void WriteStandardError(std::string_view text) override { base_.WriteStandardError(text); }
  std::string_view ErrorText(int code, char* buffer, std::size_t size) override {
    return base_.ErrorText(code, buffer, size);
  }
  Status CreateWritableFile(std::string_view path, Replaceable* replaceable,
                            std::unique_ptr<WritableFile>* out) override {
    return base_.CreateWritableFile(path, replaceable, out);
  }
  Status OpenDirectory(std::string_view path, std::unique_ptr<Directory>* out) override {
    return base_.OpenDirectory(path, out);
  }
  int64_t Now() override { return base_.Now(); }
  CivilDate LocalDate(int64_t time, int64_t* next_day) override {
    return base_.LocalDate(time, next_day);
  }

 private:
  Env& base_;
  ConsoleDevice& trace_;
};

/// A trace thrown away.
class NoTrace final : public ConsoleDevice {
 public:
  // Answers Ok, so that a run without a trace does not look like one whose trace failed.
  Status Write(std::string_view /*data*/) override { return Status::Ok(); }
  bool IsTerminal() const override { return false; }
  void DiscardPendingInput() override {}
};

/// Every faulty line, with its file, on standard error.
class FaultyLines final : public FaultyLineWatcher {
 public:
  explicit FaultyLines(Report& report) : report_(report) {}
  // -q needs no test here: ListRun then gives RunList a null watcher instead of this object.
  void FaultyLine(std::string_view path, int64_t number, std::string_view line) override {
    report_.Tell(std::string(kMe) + ": " + Shown(path) + ": Possible error handling line " +
                 std::to_string(number) + ": " + Shown(line) + "\n");
  }

 private:
  Report& report_;
};

/// One run of the runner: what it was given and what it holds.
class Run {
 public:
  Run(NightlySystem& system, Env& env) : system_(system), env_(env), report_(env) {}

  int Main(std::span<const std::string_view> arguments);

 private:
  /// Writes "veldrix-nightly: " + text + line end to standard error.
  void Say(std::string_view text) {
    report_.Tell(std::string(kMe) + ": " + std::string(text) + "\n");
  }
  /// Says `text`, the state of the list after it, and returns `code`.
  int Fail(int code, std::string_view text) {
    // State looks the list up anew at each call and needs name_, folder_ and base_, so these must
    // be set before the first Fail.
    Say(std::string(text) + "; " + State());
    return code;
  }
  /// What the list is after a run that did not replace it.
  std::string State();
  /// Where the last separator of `path` stands ('/', and the system's own).
  std::size_t LastSeparator(std::string_view path) const {
    // `i` stands one past the character looked at, so the unsigned count ends at 0 and does not
    // wrap. "a/b" gives 1, "b" gives npos.
    for (std::size_t i = path.size(); i > 0; --i) {
      if (path[i - 1] == '/' || path[i - 1] == env_.PathSeparator()) return i - 1;
    }
    return std::string_view::npos;
  }
  /// `path` from the root, its separators '/' (a drive's "C:" first on
  /// Windows): relative to the current folder unless it is absolute.
  SysResult Absolute(std::string_view path, std::string* absolute) {
    const auto normal = [this](std::string_view text) {
      std::string out(text);
      for (char& c : out) {
        // Where the system's separator is '/' already, this changes nothing, and a backslash stays
        // a plain character of the name.
        if (c == env_.PathSeparator()) c = '/';
      }
      return out;
    };
    *absolute = normal(path);
    // Only where the separator is not '/' does a colon in second place mean a drive; elsewhere
    // "a:b" is a plain relative name.
    const bool drive =
        absolute->size() >= 2 && (*absolute)[1] == ':' && env_.PathSeparator() != '/';
    if (absolute->starts_with('/') && !drive) return SysResult::Ok();
    if (drive && (absolute->size() == 2 || (*absolute)[2] == '/')) return SysResult::Ok();
    std::string current;
    if (SysResult got = system_.CurrentPath(&current); !got.ok()) return got;
    *absolute = normal(current) + "/" + *absolute;
    return SysResult::Ok();
  }
  std::string Reason(const SysResult& result) {
    // A result may fail without an error number of the system; code 0 then has no text to ask for.
    return result.code != 0 ? system_.ErrorText(result.code) : std::string("failed");
  }
  // Says nothing about the list, unlike Fail: this is called before Prepare, while name_ is still
  // empty.
  int ConfigError(std::string_view text) {
    Say(Shown(line_.config) + ": " + std::string(text));
    return exit_code::kConfig;
  }
  /// The folder `path` held open; root's rule checked where it applies.
  int OpenFolder(std::string_view path, std::string_view what, std::unique_ptr<NightlyFolder>* out,
                 std::string* resolved);
  int TakeUser(const std::string& user);
  int Prepare();
  void RemoveLeftovers();
  int ListRun();
  int TakeLock();
  int MakeTemp();
  /// Removes the temporary list.
  void Drop();
  /// What the run came to: 0 when its list may replace the old one.
  int Judge(const ListOutcome& outcome, int trace_failure);
  int CheckFolder();
  int GiveMode();
  int PutInPlace();
  /// Ends a run stopped by a signal.
  int Stopped();

  NightlySystem& system_;
  Env& env_;
  Report report_;
  CommandLine line_;
  std::vector<std::string> parameters_;
  // Set in Prepare, after TakeUser, so it tells whether the run works as root and not whether it
  // was started so. It turns on the folder rule in OpenFolder.
  bool root_ = false;
  std::string name_;      // Name as given
  std::string folder_;    // its folder as given
  std::string base_;      // its last name
  std::string beside_;    // Name without its last name: what files beside it are shown with
  std::string resolved_;  // the folder's path as resolved
  // The list's folder, held open for the whole run. The lock, the temporary file and the exchange
  // go through it by bare name, so a path changed meanwhile cannot lead them elsewhere.
  std::unique_ptr<NightlyFolder> folder_handle_;
  // Null when there is no trace to write; ListRun tests this and not the flag.
  std::unique_ptr<NightlyFolder> trace_folder_;
  std::string trace_base_;
  // A field and not a local of TakeLock, because the lock must last until the new list is in
  // place.
  std::unique_ptr<NightlyFile> lock_;
  std::unique_ptr<NightlyFile> temp_;
  // Empty when no temporary file of this run is left to remove. Whoever gives the file away must
  // clear this, or Drop would remove what stands at that name.
  std::string temp_name_;
  // The path by which the list run and its messages know the temporary file; the file itself is
  // opened by temp_name_.
  std::string temp_shown_;
};

std::string Run::State() {
  // The list is looked for by its path: a folder moved during the run no
  // longer holds it.
  NodeInfo info;
  {
    std::unique_ptr<NightlyFolder> folder;
    std::string resolved;
    Unsafe unsafe;
    std::string absolute;
    // The rule for root is not asked here, as nothing is written through this folder.
    if (Absolute(folder_, &absolute).ok() &&
        OpenFolderFromRoot(system_, absolute, false, &folder, &resolved, &unsafe).ok() &&
        folder != nullptr && folder->StatEntry(base_, &info).ok()) {
      return "yesterday's list " + Shown(name_) + " is kept";
    }
  }
  return "there is no list " + Shown(name_) + " yet";
}

int Run::OpenFolder(std::string_view path, std::string_view what,
                    std::unique_ptr<NightlyFolder>* out, std::string* resolved) {
  std::string absolute;
  if (SysResult got = Absolute(path, &absolute); !got.ok()) {
    return Fail(exit_code::kFailed, "the current folder cannot be told: " + Reason(got));
  }
  Unsafe unsafe;
  const SysResult opened = OpenFolderFromRoot(system_, absolute, root_, out, resolved, &unsafe);
  // Tested before `opened`, because only this message can name the folder, its owner and its mode.
  if (unsafe.found) {
    return Fail(exit_code::kRootRefused,
                "started as root, veldrix-nightly writes only where no other user can change a "
                "name, but " +
                    Shown(unsafe.at) + " (on the way to the " + std::string(what) + "'s folder " +
                    Shown(path) + ") belongs to " + system_.UserName(unsafe.owner) +
                    " and has the mode " + FolderModeText(unsafe.mode) +
                    "; run it as the user the list belongs to: User= in the configuration, or "
                    "that user's crontab");
  }
  // A missing folder and a name that is no folder get the same message; other failures add the
  // system's reason.
  if (opened.kind == SysResult::Kind::kMissing || opened.kind == SysResult::Kind::kNotFolder) {
    return Fail(exit_code::kFailed,
                "the " + std::string(what) + "'s folder " + Shown(path) + " does not exist");
  }
  if (!opened.ok()) {
    return Fail(exit_code::kFailed, "the " + std::string(what) + "'s folder " + Shown(path) +
                                        " cannot be reached: " + Reason(opened));
  }
  return 0;
}

int Run::TakeUser(const std::string& user) {
  const uint32_t me = system_.EffectiveUser();
  const std::string my_name = system_.UserName(me);
  // User may be the name or the number, so for user 1000 "1000" is enough. Asked before the test
  // for root, so that a configuration with User= also works when that very user starts the run.
  if (user == my_name || user == std::to_string(me)) return 0;
  if (me != 0) {
    return ConfigError("User=" + user + " needs veldrix-nightly started as root (it runs as " +
                       Shown(my_name) + ")");
  }
  NightlyUser found;
  if (SysResult looked = system_.FindUser(user, &found); !looked.ok()) {
    return ConfigError("there is no user " + user);
  }
  // From here on the rights are those of the new user. Prepare must come later, so that the
  // folders are opened and root_ is set with these rights.
  if (SysResult became = system_.BecomeUser(found); !became.ok()) {
    return ConfigError("cannot become the user " + user + ": " + Reason(became));
  }
  return 0;
}

int Run::Prepare() {
  std::string_view name = parameters_[2];
  name_ = name;
  const std::size_t slash = LastSeparator(name);
  // Without a separator beside_ stays empty, and files beside the list are shown by their bare
  // names.
  if (slash == std::string_view::npos) {
    folder_ = ".";
    base_ = name;
  } else {
    // /srv/out/files.txt gives the folder /srv/out, the base files.txt and the prefix /srv/out/.
    // For /files.txt the part before the separator is empty, so the root is named outright.
    folder_ = slash == 0 ? "/" : std::string(name.substr(0, slash));
    base_ = name.substr(slash + 1);
    beside_ = name.substr(0, slash + 1);
  }
  // A name that ends in a separator leaves an empty base and is refused here, before any folder is
  // opened.
  if (base_.empty() || base_ == "." || base_ == "..") {
    Say(Shown(name_) + " is no file name");
    return exit_code::kUsage;
  }
  root_ = system_.EffectiveUser() == 0;
  if (int failed = OpenFolder(folder_, "list", &folder_handle_, &resolved_); failed != 0) {
    return failed;
  }
  NodeInfo info;
  // A failing StatEntry is no error here: before the first run there is no list to look at.
  if (folder_handle_->StatEntry(base_, &info).ok()) {
    if (info.type == NodeInfo::Type::kFolder) {
      Say(Shown(name_) + " is no file name");
      return exit_code::kUsage;
    }
    // A rename replaces the link itself and not the file it leads to, so a link is refused before
    // any work is done.
    if (info.type == NodeInfo::Type::kLink) {
      Say(Shown(name_) + " is a symbolic link; give the file it leads to");
      return exit_code::kUsage;
    }
  }
  // /dev/null counts as no trace: trace_folder_ stays null and ListRun uses NoTrace.
  if (!line_.trace.empty() && line_.trace != "/dev/null") {
    const std::size_t at = LastSeparator(line_.trace);
    const std::string trace_folder = at == std::string::npos ? "."
                                     : at == 0               ? "/"
                                                             : line_.trace.substr(0, at);
    trace_base_ = at == std::string::npos ? line_.trace : line_.trace.substr(at + 1);
    std::string resolved;
    // The trace's folder comes under the same rule for root as the list's.
    if (int failed = OpenFolder(trace_folder, "trace", &trace_folder_, &resolved); failed != 0) {
      return failed;
    }
  }
  return 0;
}

void Run::RemoveLeftovers() {
  // A run killed outright left its temporary file: .NAME. and six letters
  // or digits, a regular file of this user's.
  std::vector<std::string> names;
  // A folder that cannot be listed does not stop the run, as this cleaning is no condition for a
  // new list.
  if (!folder_handle_->Names(&names).ok()) return;
  const std::string prefix = "." + base_ + ".";
  std::vector<std::string> removed;
  for (const std::string& name : names) {
    // The length must fit exactly. For files.txt the prefix has 11 bytes, so a leftover has 17,
    // while the lock file .files.txt.lock has 15 and is never matched.
    if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) continue;
    bool pattern = true;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
      const char c = name[i];
      pattern =
          pattern && ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
    }
    NodeInfo info;
    // The name alone is not enough: a folder, a link or another user's file of the same pattern is
    // left alone.
    if (!pattern || !folder_handle_->StatEntry(name, &info).ok() ||
        info.type != NodeInfo::Type::kFile || info.owner != system_.EffectiveUser()) {
      continue;
    }
    // Only names that were really removed are told; a failed removal is passed over.
    if (folder_handle_->Remove(name).ok()) removed.push_back(beside_ + name);
  }
  if (!removed.empty()) {
    std::string text = "removed what a killed run left: ";
    for (std::size_t i = 0; i < removed.size(); ++i) {
      if (i > 0) text += ", ";
      text += Shown(removed[i]);
    }
    Say(text);
  }
}

int Run::Stopped() {
  const int signal = system_.StopSignal();
  // Dropped before the message, and of no effect when there is no temporary file yet, so this can
  // be called at any stage after the lock is asked for.
  Drop();
  // SIGTERM is 15, so a run it stops ends with 143.
  return Fail(128 + signal, "stopped by SIG" + std::string(system_.SignalName(signal)));
}

int Run::TakeLock() {
  const std::string lock_name = "." + base_ + ".lock";
  const std::string lock_shown = Shown(beside_ + lock_name);
  if (SysResult opened = folder_handle_->OpenLock(lock_name, &lock_); !opened.ok()) {
    if (opened.kind == SysResult::Kind::kLink) {
      return Fail(exit_code::kFailed, "the lock file " + lock_shown + " is a symbolic link");
    }
    return Fail(exit_code::kFailed,
                "cannot open the lock file " + lock_shown + ": " + Reason(opened));
  }
  NodeInfo info;
  // Tested on the opened file and not on its name, which could have come to mean something else
  // since.
  if (!lock_->Stat(&info).ok() || info.type != NodeInfo::Type::kFile) {
    return Fail(exit_code::kFailed, "the lock file " + lock_shown + " is no regular file");
  }
  // The first try does not wait, so that a busy lock can be told from a broken one and -n can end
  // at once.
  const SysResult locked = lock_->Lock(false);
  if (locked.ok()) return 0;
  if (locked.kind != SysResult::Kind::kBusy) {
    return Fail(exit_code::kFailed, "cannot lock " + lock_shown + ": " + Reason(locked));
  }
  if (line_.no_wait) {
    Say("another run for " + Shown(name_) + " is under way (it holds " + lock_shown +
        "); nothing was done");
    return exit_code::kBusy;
  }
  // Waits for the other run to end. The lock file is left in place afterwards: were it removed, a
  // waiting run could hold the old file while a third locked a new one of the same name.
  const SysResult waited = lock_->Lock(true);
  if (waited.kind == SysResult::Kind::kStopped) return Stopped();
  if (!waited.ok()) {
    return Fail(exit_code::kFailed, "cannot lock " + lock_shown + ": " + Reason(waited));
  }
  return 0;
}

int Run::MakeTemp() {
  SysResult created;
  for (int tries = 0; tries < 100; ++tries) {
    temp_name_ = "." + base_ + "." + system_.RandomName();
    created = folder_handle_->CreateFile(temp_name_, &temp_);
    // Only a name already taken is worth another try; any other failure would come again.
    if (created.kind != SysResult::Kind::kExists) break;
  }
  // Also reached when all 100 names were taken, with kExists still in `created`.
  if (!created.ok()) {
    temp_.reset();
    temp_name_.clear();  // not this run's
    return Fail(exit_code::kFailed, "cannot create a temporary file in " + Shown(folder_) + " as " +
                                        Shown(system_.UserName(system_.EffectiveUser())) + ": " +
                                        Reason(created));
  }
  // Root names the folder as it resolves.
  temp_shown_ = root_ ? (resolved_ == "/" ? std::string() : resolved_) + "/" : beside_;
  // With the folder / resolved, the empty string before the "/" keeps the separator from being
  // doubled.
  temp_shown_ += temp_name_;
  return 0;
}

void Run::Drop() {
  // The file is closed before its name is removed. What to do is then told by the name and not by
  // temp_, since PutInPlace has closed temp_ while the file still stands.
  temp_.reset();
  if (temp_name_.empty()) return;
  (void)folder_handle_->Remove(temp_name_);
  temp_name_.clear();
}

int Run::Judge(const ListOutcome& outcome, int trace_failure) {
  // A signal is asked for first, so that a stopped run ends with 128+N whatever exit code the list
  // run came back with.
  if (system_.StopSignal() != 0) return Stopped();
  if (outcome.exit_code != 0) {
    Drop();
    const std::string_view words = Meaning(outcome.exit_code);
    return Fail(outcome.exit_code, "the list run ended with exit code " +
                                       std::to_string(outcome.exit_code) +
                                       (words.empty() ? "" : " (" + std::string(words) + ")"));
  }
  // The list itself may be whole here, but a trace that was asked for and not written counts as a
  // failed run.
  if (trace_failure != 0) {
    Drop();
    return Fail(exit_code::kFailed, "the trace could not be written to " + Shown(line_.trace) +
                                        ": " + system_.ErrorText(trace_failure));
  }
  // The list run can end with 0 and still have found nothing to read. These two warnings keep such
  // a list from replacing a good one.
  if (outcome.warnings.path_not_found > 0) {
    Drop();
    return Fail(exit_code::kNotFound, "Path " + Shown(parameters_[0]) + " was not found");
  }
  if (outcome.warnings.no_description_file_matched > 0) {
    Drop();
    return Fail(exit_code::kNotFound, "no description file matched " + Shown(parameters_[1]) +
                                          " under " + Shown(parameters_[0]));
  }
  if (line_.require_entries && outcome.entries == 0) {
    Drop();
    return Fail(exit_code::kFailed, "the new list holds no entry (check Path and Mask)");
  }
  // The new list, looked at again: its header, on its own descriptor.
  char head[kReplaceableHead];
  std::size_t got = 0;
  NodeInfo written;
  // Only the `got` bytes really read are tested, so a shorter file is not judged by what the
  // buffer happens to hold.
  if (!temp_->ReadHead(head, sizeof head, &got).ok() || !IsListHead(std::string_view(head, got)) ||
      !temp_->Stat(&written).ok() || written.type != NodeInfo::Type::kFile) {
    Drop();
    return Fail(exit_code::kFailed, "the new list lacks its three header lines");
  }
  return 0;
}

int Run::CheckFolder() {
  // The folder must still be the list's: one moved during the run is no
  // longer where the list is read.
  std::unique_ptr<NightlyFolder> again;
  std::string resolved;
  Unsafe unsafe;
  std::string absolute;
  (void)Absolute(folder_, &absolute);
  NodeInfo now;
  NodeInfo held;
  // The identities are compared because the path may exist again: when the folder was moved and a
  // new one made in its place, the handle still leads to the old one. A failure at any link of
  // this chain counts as moved.
  if (!OpenFolderFromRoot(system_, absolute, false, &again, &resolved, &unsafe).ok() ||
      again == nullptr || !again->Stat(&now).ok() || !folder_handle_->Stat(&held).ok() ||
      !(now.id == held.id)) {
    Drop();
    return Fail(exit_code::kFailed,
                "the list's folder " + Shown(folder_) + " was moved or removed during the run");
  }
  return 0;
}

int Run::GiveMode() {
  // The new list gets the old one's mode and, where allowed, its owner and
  // group; a first list the mode of a new file.
  NodeInfo old;
  uint32_t mode = system_.NewFileMode();
  if (folder_handle_->StatEntry(base_, &old).ok() && old.type == NodeInfo::Type::kFile) {
    // A process without root's rights can mostly not give a file away but can give it a group it
    // belongs to, so the group is tried alone. Neither failure stops the run.
    if (!temp_->SetOwner(old.owner, old.group).ok()) (void)temp_->SetGroup(old.group);
    mode = old.mode;
  }
  // The mode is set after the owner, because a change of owner can clear mode bits. Unlike the
  // owner it must succeed.
  if (SysResult set = temp_->SetMode(mode); !set.ok()) {
    Drop();
    char octal[8];
    std::snprintf(octal, sizeof octal, "%o", mode);
    return Fail(exit_code::kFailed,
                "cannot give the new list the mode " + std::string(octal) + ": " + Reason(set));
  }
  return 0;
}

int Run::PutInPlace() {
  SysResult failure;
  bool exchanged = false;
  // The new list is closed first: Windows renames no file held open.
  temp_.reset();
  switch (Publish(*folder_handle_, temp_name_, base_, &failure, &exchanged)) {
    case Published::kReplaced:
      // The name no longer belongs to a file of this run, so it is cleared for Drop.
      temp_name_.clear();
      return 0;
    case Published::kNotAList:
      // What stood there is back at its name, and the temporary name holds the new list again,
      // which is removed.
      Drop();
      Say(Shown(name_) + " exists and is not a list; not replaced");
      return exit_code::kNotAList;
    case Published::kFailed:
      Drop();
      // Dropped first: the old list is untouched, and Fail then tells its state.
      return Fail(exit_code::kFailed, "cannot put the new list in place: " + Reason(failure));
    case Published::kStuck:
      Say("what stood at " + Shown(name_) + " is no list and could not be put back (" +
          Reason(failure) + "): it is " + Shown(beside_ + temp_name_) +
          ", and the new list is at " + Shown(name_));
      temp_name_.clear();  // the sysop's file now: left alone
      return exit_code::kNotAList;
  }
  // Reached only by a value outside the four cases, each of which returns.
  return exit_code::kFailed;
}

int Run::ListRun() {
  // The lock comes before everything else here. Without it RemoveLeftovers could take the
  // temporary file of a run still under way for a leftover.
  if (int failed = TakeLock(); failed != 0) return failed;
  if (system_.StopSignal() != 0) return Stopped();
  RemoveLeftovers();
  // An early look, so that a wrong Name does not cost a whole list run. It does not take the place
  // of the test in Publish, since the file can change while the run goes on.
  if (Look(*folder_handle_, base_) == Standing::kOther) {
    Say(Shown(name_) + " exists and is not a list; not replaced");
    return exit_code::kNotAList;
  }
  // From here on every way out must pass Drop or PutInPlace, or the temporary file stays behind.
  if (int failed = MakeTemp(); failed != 0) return failed;

  std::unique_ptr<NightlyFile> trace;
  if (trace_folder_ != nullptr) {
    if (SysResult opened = trace_folder_->OpenTrace(trace_base_, &trace); !opened.ok()) {
      // Opening the trace can be ended by a signal; Stopped removes the temporary file itself.
      if (opened.kind == SysResult::Kind::kStopped) return Stopped();
      Drop();
      return Fail(exit_code::kFailed,
                  "cannot open the trace " + Shown(line_.trace) + ": " + Reason(opened));
    }
  }
  NoTrace no_trace;
  TraceEnv run_env(env_, trace != nullptr ? trace->TraceDevice() : no_trace);
  FaultyLines faulty(report_);
  std::unique_ptr<WritableFile> writer;
  ListOutcome outcome;
  if (Status opened = temp_->Writer(temp_shown_, &writer); !opened.ok()) {
    // A writer that cannot be opened is treated as a list run that ended with this number, so
    // Judge cleans up and tells it.
    outcome.exit_code = opened.number();
  } else {
    std::vector<std::string_view> parameters(parameters_.begin(), parameters_.end());
    // The list run is given the temporary file as its Name, so the old list is not what it writes
    // to. The views point into fields of this object, which stay unchanged during the call.
    parameters[2] = temp_shown_;
    outcome = RunList(parameters, *writer, temp_shown_, run_env, line_.quiet ? nullptr : &faulty);
    // The writer is closed before Judge reads the head of the file back through temp_.
    writer.reset();
  }
  // The trace ends with the run: its reader sees its end now.
  const int trace_failure = trace != nullptr ? trace->TraceFailure() : 0;
  // The failure had to be read first, as the trace is gone after this.
  trace.reset();
  if (int failed = Judge(outcome, trace_failure); failed != 0) return failed;
  // Mode and folder are settled only for a list that has been accepted, and both before the
  // exchange, so that the new list never stands at its name with a mode still to be set.
  if (int failed = CheckFolder(); failed != 0) return failed;
  if (int failed = GiveMode(); failed != 0) return failed;
  // The last look at the signal. One that comes later does not undo the exchange, and the run then
  // ends as PutInPlace decides.
  if (system_.StopSignal() != 0) return Stopped();
  if (int failed = PutInPlace(); failed != 0) return failed;
  // Written to env_ and not to run_env, whose standard output is the trace. One entry and no
  // warning read "1 entry, 0 warnings".
  if (line_.verbose) {
    const std::string text = Shown(name_) +
                             " replaced: " + Count(outcome.entries, "entry", "entries") + ", " +
                             Count(outcome.warnings.total, "warning", "warnings") + "\n";
    (void)env_.StandardOutput().Write(text);
  }
  return 0;
}

int Run::Main(std::span<const std::string_view> arguments) {
  std::string complaint;
  switch (ParseCommandLine(arguments, &line_, &complaint)) {
    case Parsed::kHelp:
      (void)env_.StandardOutput().Write(std::string(kUsage) + "\n" + std::string(kHelp));
      return 0;
    case Parsed::kVersion:
      // The program's own lines, under the runner's name.
      (void)env_.StandardOutput().Write(std::string(kMe) +
                                        std::string(kVersionText.substr(kVersionText.find(' '))));
      return 0;
    case Parsed::kUsage:
      // The complaint is empty when the usage lines say enough.
      if (!complaint.empty()) Say(complaint);
      report_.Tell(kUsage);
      return exit_code::kUsage;
    case Parsed::kRun:
      break;
  }
  std::string user;
  if (line_.has_config) {
    std::string text;
    bool regular = true;
    bool too_long = false;
    const SysResult read =
        system_.ReadConfig(line_.config, kMaxConfigSize, &text, &regular, &too_long);
    if (!read.ok()) {
      // The flags are asked before the kind, as they give the more exact reason.
      if (!regular) return ConfigError("is not a regular file");
      if (too_long) return ConfigError("is larger than 64 KiB; no configuration is");
      if (read.kind == SysResult::Kind::kMissing) return ConfigError("does not exist");
      return ConfigError("cannot be read: " + Reason(read));
    }
    Config config;
    std::string error;
    const NameRules rules = env_.PathSeparator() == '\\' ? NameRules::kWindows : NameRules::kPosix;
    if (!ReadConfig(text, &config, &error, rules)) return ConfigError(error);
    // Either place is enough to ask for entries; RequireEntries=no does not take back an -e.
    line_.require_entries = line_.require_entries || config.require_entries;
    user = config.user;
    // The same order as on the command line: Prepare, Judge and ListRun reach Path, Mask and Name
    // as parameters 0, 1 and 2.
    parameters_ = {config.path, config.mask, config.name};
    parameters_.insert(parameters_.end(), config.options.begin(), config.options.end());
  } else {
    parameters_ = line_.parameters;
  }
  std::string_view lines[kMaxOptionLines];
  std::vector<std::string_view> views(parameters_.begin(), parameters_.end());
  // Tested before the user is changed and before a folder is opened, so a wrong option leaves no
  // trace on the disk.
  if (const std::size_t wrong = WrongOptionLines(views, lines); wrong > 0) {
    for (std::size_t i = 0; i < wrong; ++i) report_.Tell(std::string(lines[i]) + "\n");
    // Fail tells the state of the list and needs these three fields, which Prepare has not set
    // yet.
    name_ = parameters_[2];
    const std::size_t slash = LastSeparator(name_);
    folder_ = slash == std::string::npos ? "." : slash == 0 ? "/" : name_.substr(0, slash);
    base_ = slash == std::string::npos ? name_ : name_.substr(slash + 1);
    return Fail(exit_code::kConfig, "wrong options (above)");
  }
  // This must come before Prepare, which opens the folders and sets root_ by the user in force.
  if (!user.empty()) {
    if (int failed = TakeUser(user); failed != 0) return failed;
  }
  if (int failed = Prepare(); failed != 0) return failed;
  return ListRun();
}

}  // namespace

int RunNightly(std::span<const std::string_view> arguments, NightlySystem& system, Env& env) {
  Run run(system, env);
  return run.Main(arguments);
}

}  // namespace veldrix::nightly
