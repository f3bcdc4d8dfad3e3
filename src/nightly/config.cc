/*
 * Reads KEY=VALUE text into a Config and refuses it at the first fault. ReadConfig cuts the text
 * into lines, looks up the key and hands the value to CheckValue, which tests how it is written
 * and then applies the check for its key; for Name, CheckName also works out the list's folder. A
 * refusal travels up as false with a reason in `*error`, and ReadConfig puts the line number
 * before a reason that CheckValue gives. The tests work on the text alone, and no file or folder
 * is opened. After a refusal the Config may be partly filled.
 */
#include "nightly/config.h"

#include <array>
#include <cstddef>

#include "text/text_helpers.h"

namespace veldrix::nightly {
namespace {

constexpr bool IsControl(char c) {
  // Where char is signed, a byte of 0x80 or more would be negative and count as below 0x20; the
  // cast keeps UTF-8 text from being refused.
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

constexpr bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

constexpr bool IsUserCharacter(char c) {
  return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '.' ||
         c == '-';
}

// The folders of the system: the configuration (/etc/veldrix among them),
// the programs, the kernel's. No list is written in them or below them.
constexpr std::array<std::string_view, 12> kSystemFolders = {"/etc",    "/usr", "/boot",  "/bin",
                                                             "/sbin",   "/lib", "/lib32", "/lib64",
                                                             "/libx32", "/dev", "/proc",  "/sys"};

// The folders that hold other users' or services' data: a list may lie in
// a folder below one of them (/var/lib/bbs), never in the folder itself.
constexpr std::array<std::string_view, 5> kSharedFolders = {"/var", "/run", "/root", "/home",
                                                            "/tmp"};

// The order carries meaning: it is the order of kKeys, and the keys up to kOptions are the
// required ones. A new optional key goes after kOptions and before kCount, which sizes the tables.
enum class Key { kPath, kMask, kName, kOptions, kRequireEntries, kUser, kCount };

constexpr std::array<std::string_view, static_cast<std::size_t>(Key::kCount)> kKeys = {
    "Path", "Mask", "Name", "Options", "RequireEntries", "User"};

// Returns false in every case, so that a check can store its reason and refuse in one return
// statement.
bool Fail(std::string* error, std::string text) {
  *error = std::move(text);
  return false;
}

std::string Join(std::string_view a, std::string_view b) {
  std::string text(a);
  text += b;
  return text;
}

// Splits `text` at blanks into its words.
std::vector<std::string_view> Words(std::string_view text) {
  // The words are views into `text` and last only as long as it does; CheckOptions copies them
  // into strings.
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && text[at] == ' ') ++at;
    const std::size_t start = at;
    while (at < text.size() && text[at] != ' ') ++at;
    if (at > start) words.push_back(text.substr(start, at - start));
  }
  return words;
}

// Checks that `value` of `key_is` ("Name=") stands as written: no control
// character, no blank at either end, no quotes around it.
bool CheckWritten(const std::string& key_is, std::string_view value, std::string* error) {
  // This test comes first and leaves the value out of its message; the later messages can then
  // show a value free of control characters.
  for (const char c : value) {
    if (IsControl(c)) return Fail(error, key_is + " holds a control character");
  }
  const std::string shown = key_is + std::string(value);
  if (value.starts_with(' ')) {
    return Fail(error, shown + " begins with a blank; values are taken as written");
  }
  if (value.ends_with(' ')) {
    return Fail(error, shown + " ends with a blank; values are taken as written");
  }
  // The size test keeps a lone quote character, which is its own front and back, from counting as
  // a pair.
  if (value.size() >= 2 && ((value.front() == '"' && value.back() == '"') ||
                            (value.front() == '\'' && value.back() == '\''))) {
    return Fail(error,
                shown + " is wrapped in quotes; values are taken as written, without quotes");
  }
  return true;
}

bool CheckOptions(std::string_view value, Config* config, std::string* error) {
  const std::vector<std::string_view> words = Words(value);
  for (const std::string_view word : words) {
    if (!IsOptionWord(word)) {
      return Fail(error, "Options word '" + std::string(word) +
                             "' is no option (a letter N, S, D, E, A or T and a number)");
    }
  }
  if (words.size() < 5) {
    return Fail(error, "Options= holds " + std::to_string(words.size()) +
                           " options; a list run needs five at least (N, S, D, E and A)");
  }
  // Replaces the whole list, so a second Options= line does not add to the first.
  config->options.assign(words.begin(), words.end());
  return true;
}

bool CheckUser(std::string_view value, Config* config, std::string* error) {
  // An empty value passes, so `User=` clears a user set by an earlier line. The two dot names need
  // their own test because the character test lets them through.
  bool good = !value.starts_with('-') && value != "." && value != "..";
  for (const char c : value) good = good && IsUserCharacter(c);
  if (!good) {
    return Fail(error,
                "User=" + std::string(value) + " is no user name (letters, digits and _ . - only)");
  }
  config->user = value;
  return true;
}

// Checks one value of `key`; the reason of a refusal into `*error`.
bool CheckValue(Key key, std::string_view value, Config* config, std::string* error,
                NameRules rules) {
  const std::string key_is = Join(kKeys[static_cast<std::size_t>(key)], "=");
  if (!CheckWritten(key_is, value, error)) return false;
  // Relies on the order of Key: Path, Mask, Name and Options must have a value. An empty
  // RequireEntries is refused below, as neither yes nor no.
  if (value.empty() && key <= Key::kOptions) return Fail(error, key_is + " is empty");
  switch (key) {
    case Key::kPath:
      config->path = value;
      return true;
    case Key::kMask:
      config->mask = value;
      return true;
    case Key::kName:
      // Fills config->folder as well, so the folder and the name come from the same line when Name
      // is given twice.
      if (!CheckName(value, &config->folder, error, rules)) return false;
      config->name = value;
      return true;
    case Key::kOptions:
      return CheckOptions(value, config, error);
    case Key::kRequireEntries:
      if (value != "yes" && value != "no") {
        return Fail(error, "RequireEntries is yes or no, not '" + std::string(value) + "'");
      }
      config->require_entries = value == "yes";
      return true;
    case Key::kUser:
      return CheckUser(value, config, error);
    case Key::kCount:
      break;
  }
  return true;
}

}  // namespace

std::string Shown(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  ShowOutside(text, [&shown](char c) { shown += c; });
  return shown;
}

bool IsOptionWord(std::string_view word) {
  constexpr std::string_view kLetters = "NnSsDdEeTtAa";
  if (word.empty() || kLetters.find(word.front()) == std::string_view::npos) return false;
  word.remove_prefix(1);
  // The sign comes before the $: `A-$1F` passes, while `A$-1F` fails at the minus sign.
  if (word.starts_with('+') || word.starts_with('-')) word.remove_prefix(1);
  bool hex = false;
  if (word.starts_with('$')) {
    hex = true;
    word.remove_prefix(1);
  }
  // A letter with no digits after it, such as `N`, `N-` or `N$`, is no option.
  if (word.empty()) return false;
  for (const char c : word) {
    if (hex ? !IsHexDigit(c) : !IsDigit(c)) return false;
  }
  return true;
}

namespace {

// Name on Windows: a drive, a colon and a separator first; the folder
// with '\\' between its names.
bool CheckWindowsName(std::string_view name, std::string* folder, std::string* error) {
  const std::string shown = "Name=" + Shown(name);
  std::string normal(name);
  for (char& c : normal) {
    if (c == '\\') c = '/';
  }
  const bool drive =
      normal.size() >= 3 &&
      ((normal[0] >= 'A' && normal[0] <= 'Z') || (normal[0] >= 'a' && normal[0] <= 'z')) &&
      normal[1] == ':' && normal[2] == '/';
  if (!drive) return Fail(error, shown + " is no absolute path (a drive, a colon and \\ first)");
  // The added slash lets a final `..` match too: `C:/a/..` is searched as `C:/a/../`. A name that
  // merely begins with two dots, such as `..a`, passes.
  if ((normal + "/").find("/../") != std::string::npos) {
    return Fail(error, shown + " holds a .. component");
  }
  const std::size_t last = normal.rfind('/');
  const std::string_view file = std::string_view(normal).substr(last + 1);
  if (file.empty() || file == ".") return Fail(error, shown + " names no file");
  *folder = normal.substr(0, 2);
  // For `C:\lists\new.txt` the last separator is at 8, so five characters from position 3 give
  // `lists` and the folder becomes `C:\lists`. For `C:\new.txt` it is at 2, where last - 3 would
  // wrap around; the length 0 leaves the folder as the bare drive, refused below.
  std::string_view rest = std::string_view(normal).substr(3, last > 3 ? last - 3 : 0);
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (!part.empty() && part != ".") {
      *folder += '\\';
      *folder += part;
    }
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  if (folder->size() == 2) {
    return Fail(error, shown + " lies in the root of " + *folder +
                           " itself; give the list a folder of its own");
  }
  if (!IsUtf8(name)) return Fail(error, "Name= is not UTF-8");
  return true;
}

}  // namespace

bool CheckName(std::string_view name, std::string* folder, std::string* error, NameRules rules) {
  if (rules == NameRules::kWindows) return CheckWindowsName(name, folder, error);
  const std::string shown = "Name=" + Shown(name);
  if (!name.starts_with('/')) return Fail(error, shown + " is no absolute path");
  if ((std::string(name) + "/").find("/../") != std::string::npos) {
    return Fail(error, shown + " holds a .. component");
  }
  // The leading slash tested above guarantees a match. For `/new.txt` it is at 0, which leaves no
  // folder names and ends in the refusal for `/` itself.
  const std::size_t last = name.rfind('/');
  const std::string_view file = name.substr(last + 1);
  if (file.empty() || file == ".") return Fail(error, shown + " names no file");
  folder->clear();
  // Rebuilds the folder without empty and "." parts, so that the comparisons below see one
  // spelling: `/var/./lib//bbs/new.txt` gives `/var/lib/bbs`, and `//etc/x` gives `/etc`.
  for (const std::string_view part : [&] {
         std::vector<std::string_view> parts;
         std::string_view rest = name.substr(0, last);
         while (!rest.empty()) {
           const std::size_t slash = rest.find('/');
           parts.push_back(rest.substr(0, slash));
           rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
         }
         return parts;
       }()) {
    if (part.empty() || part == ".") continue;
    *folder += '/';
    *folder += part;
  }
  if (folder->empty()) {
    return Fail(error, shown + " lies in / itself; give the list a folder of its own");
  }
  // The slash at the end of both sides makes whole names compare: `/etc` and `/etc/veldrix` are
  // refused, `/etc2` is not.
  const std::string below = *folder + "/";
  for (const std::string_view system : kSystemFolders) {
    if (below.starts_with(std::string(system) + "/")) {
      return Fail(error, shown + " lies in the system's folder " + Shown(*folder) +
                             "; give the list a folder of its own");
    }
  }
  // Equality, not a prefix test: `/home` is refused and `/home/bbs` passes.
  for (const std::string_view shared : kSharedFolders) {
    if (*folder == shared) {
      return Fail(error, shown + " lies in " + std::string(shared) +
                             " itself, which holds other users' or services' data; give the "
                             "list a folder of its own");
    }
  }
  if (!IsUtf8(name)) return Fail(error, "Name= is not UTF-8");
  return true;
}

bool ReadConfig(std::string_view text, Config* config, std::string* error, NameRules rules) {
  *config = Config();
  // Notes which keys were accepted, since an empty string in `*config` could not tell a missing
  // key from one not yet read.
  std::array<bool, static_cast<std::size_t>(Key::kCount)> seen{};
  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Counted before comments and empty lines are skipped, so the number in a message matches the
    // line in an editor.
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    // The # must be the very first character: a line with a blank before it goes on to the
    // KEY=VALUE test.
    if (line.starts_with('#') || line.find_first_not_of(' ') == std::string_view::npos) continue;
    const std::string line_is = "line " + std::to_string(number);
    // The first equals sign divides the line, so a value may hold further ones: `Mask=a=b` gives
    // the value `a=b`.
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return Fail(error, line_is + " is no KEY=VALUE");
    const std::string_view key_text = line.substr(0, equals);
    // The key must match exactly, in case and without blanks: `path=` and `Path =` are both
    // unknown keys.
    std::size_t key = 0;
    while (key < kKeys.size() && kKeys[key] != key_text) ++key;
    if (key == kKeys.size()) {
      return Fail(error, line_is + ": unknown key '" + Shown(key_text) + "'");
    }
    // Each line is checked as it comes, so a bad value is refused even when a later line gives the
    // same key again. The cast holds because `key` is below kKeys.size() here.
    if (!CheckValue(static_cast<Key>(key), line.substr(equals + 1), config, error, rules)) {
      *error = line_is + ": " + Shown(*error);
      return false;
    }
    seen[key] = true;
  }
  // Only the required keys are looked at, and the first one missing in the order of Key is
  // reported. RequireEntries and User keep the defaults of Config.
  for (std::size_t key = 0; key <= static_cast<std::size_t>(Key::kOptions); ++key) {
    if (!seen[key]) return Fail(error, std::string(kKeys[key]) + "= is missing");
  }
  return true;
}

}  // namespace veldrix::nightly
