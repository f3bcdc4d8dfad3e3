/*
 * Turns the configurations of one folder into systemd drop-ins, one for each service instance.
 * Main reads the command line, makes the output folder's path absolute, chooses where messages go,
 * and hands the names that pass its tests one by one to Generate, which reads a configuration and
 * writes its drop-in through an opened folder. A refused configuration does not end the loop: it
 * is told, status_ becomes 1, and the next name follows. DropIn only builds text and touches no
 * file.
 */
#include "nightly/generator.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "console/report.h"
#include "nightly/config.h"
#include "nightly/folders.h"

namespace veldrix::nightly {
namespace {

constexpr std::string_view kMe = "veldrix-nightly-generator";
constexpr std::string_view kUsage =
    "usage: veldrix-nightly-generator [-d FOLDER] NORMAL-DIR [EARLY-DIR LATE-DIR]\n";
// "veldrix-nightly@" takes 16 bytes and ".service.d" 10, so 16 + 229 + 10 = 255. A change to
// either text changes this number, and the message in Main that spells it out.
constexpr std::size_t kMaxInstance = 229;

// `text` with each % doubled, as systemd reads specifiers.
std::string Escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

// `text` inside double quotes, \ and " escaped, % doubled.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // The backslash goes before its character, the second % after it: a"b% becomes "a\"b%%" with
    // the outer quotes.
    if (c == '\\' || c == '"') out += '\\';
    out += c;
    if (c == '%') out += '%';
  }
  return out + "\"";
}

bool IsInstanceCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ':' ||
         c == '_' || c == '.' || c == '-';
}

class Generator {
 public:
  Generator(NightlySystem& system, Env& env) : system_(system), report_(env) {}
  int Main(std::span<const std::string_view> arguments);

 private:
  void Tell(std::string_view text) {
    // The line is built whole first, so that the kernel log gets it in a single write.
    const std::string line =
        (log_ != nullptr ? "<3>" : "") + std::string(kMe) + ": " + std::string(text) + "\n";
    if (log_ != nullptr) {
      (void)log_->TraceDevice().Write(line);
    } else {
      report_.Tell(line);
    }
  }
  void Generate(const std::string& conf, const std::string& instance);

  NightlySystem& system_;
  Report report_;
  // Null means that messages go to standard error. Main fills it only when called with three
  // folders.
  std::unique_ptr<NightlyFile> log_;
  std::string out_;
  int status_ = 0;
};

void Generator::Generate(const std::string& conf, const std::string& instance) {
  std::string text;
  bool regular = true;
  bool too_long = false;
  std::string error;
  Config config;
  const SysResult read = system_.ReadConfig(conf, kMaxConfigSize, &text, &regular, &too_long);
  if (!read.ok()) {
    // The two flags are asked before the kind and the code, as they name the reason more exactly.
    // A failure that sets neither falls through to the system's own words.
    error = !regular   ? "is not a regular file"
            : too_long ? "is larger than 64 KiB; no configuration is"
            : read.kind == SysResult::Kind::kMissing
                ? "does not exist"
                : "cannot be read: " + system_.ErrorText(read.code);
  } else if (!ReadConfig(text, &config, &error)) {
    // The reason is in `error`.
  } else {
    const std::string folder = "veldrix-nightly@" + instance + ".service.d";
    const std::string drop_in = DropIn(conf, config.folder, config.user);
    std::unique_ptr<NightlyFolder> out;
    std::string resolved;
    Unsafe unsafe;
    // Each step runs only when the one before succeeded, so `done` keeps the first failure for the
    // message.
    SysResult done = system_.MakeFolders(out_ + "/" + folder);
    if (done.ok())
      done = OpenFolderFromRoot(system_, out_ + "/" + folder, false, &out, &resolved, &unsafe);
    if (done.ok()) done = out->WriteWholeFile("50-veldrix-conf.conf", drop_in);
    if (!done.ok()) {
      Tell(Shown(conf) + ": cannot write the drop-in in " + Shown(out_ + "/" + folder) + ": " +
           system_.ErrorText(done.code));
      status_ = 1;
    }
    // The message below is for configurations that were refused; a failed write has told its own.
    return;
  }
  Tell(Shown(conf) + ": " + Shown(error) + "; veldrix-nightly@" + instance +
       ".service may write nothing");
  status_ = 1;
}

int Generator::Main(std::span<const std::string_view> arguments) {
  std::string confdir = "/etc/veldrix";
  std::size_t i = 0;
  const auto usage = [this]() {
    report_.Tell(kUsage);
    return 64;
  };
  for (; i < arguments.size(); ++i) {
    const std::string_view word = arguments[i];
    if (word == "--") {
      ++i;
      break;
    }
    if (word.size() < 2 || word[0] != '-') break;
    if (word[1] != 'd') return usage();
    // Both -d/etc/other and -d /etc/other are taken; when -d is repeated the last one counts.
    if (word.size() > 2) {
      confdir = word.substr(2);
    } else if (i + 1 < arguments.size()) {
      confdir = arguments[++i];
    } else {
      return usage();
    }
  }
  const std::size_t folders = arguments.size() - i;
  if ((folders != 1 && folders != 3) || !confdir.starts_with('/')) return usage();
  out_ = arguments[i];
  if (!out_.starts_with('/')) {
    std::string current;
    // OpenFolderFromRoot takes absolute paths only, so a relative folder is put after the current
    // one.
    if (SysResult got = system_.CurrentPath(&current); !got.ok()) return usage();
    out_ = current + "/" + out_;
  }
  system_.SetUmask(022);
  // The kernel log takes one record a write; <3> marks an error.
  if (folders == 3 && !system_.OpenKernelLog(&log_).ok()) log_.reset();

  std::unique_ptr<NightlyFolder> etc;
  std::string resolved;
  Unsafe unsafe;
  if (!OpenFolderFromRoot(system_, confdir, false, &etc, &resolved, &unsafe).ok() ||
      etc == nullptr) {
    return 0;  // no configuration at all
  }
  std::vector<std::string> names;
  (void)etc->Names(&names);
  // Sorted, so that the messages do not depend on the order in which the folder gives its names.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    // ".conf" alone is five bytes long and would leave an empty instance name.
    if (name.size() <= 5 || !name.ends_with(".conf")) continue;
    const std::string instance = name.substr(0, name.size() - 5);
    std::string conf = confdir;
    if (!conf.ends_with('/')) conf += '/';
    conf += name;
    // Tested before the name goes into a path: no '/' gets through to Generate, and no % or blank
    // that the drop-in folder's name would carry.
    if (!std::all_of(instance.begin(), instance.end(), IsInstanceCharacter)) {
      Tell(Shown(conf) + ": '" + Shown(instance) +
           "' is no unit instance name (letters, digits and : _ . - only)");
      status_ = 1;
      continue;
    }
    if (instance.size() > kMaxInstance) {
      Tell(Shown(conf) + ": the instance name is longer than 229 bytes");
      status_ = 1;
      continue;
    }
    Generate(conf, instance);
  }
  return status_;
}

}  // namespace

std::string DropIn(std::string_view conf_path, std::string_view folder, std::string_view user) {
  std::string text = "# Written by " + std::string(kMe) + " from " + std::string(conf_path) + "\n";
  text += "[Unit]\nSourcePath=" + Escaped(conf_path) + "\n\n";
  // The "-" before the path tells systemd to pass over a folder that does not exist, and it stands
  // inside the quotes: "-/srv/lists".
  text += "[Service]\nReadWritePaths=" + Quoted("-" + std::string(folder)) + "\n";
  if (!user.empty()) text += "User=" + std::string(user) + "\n";
  return text;
}

int RunGenerator(std::span<const std::string_view> arguments, NightlySystem& system, Env& env) {
  Generator generator(system, env);
  return generator.Main(arguments);
}

}  // namespace veldrix::nightly
