// The configuration of a nightly run (veldrix-nightly -c FILE), read by
// the runner and by the systemd generator alike, so that a configuration
// one takes the other takes too.
//
// A configuration is data, read a line at a time; nothing in it is ever
// run. A line is KEY=VALUE, a comment (# first), or empty (blanks only);
// lines end in LF or CR LF. The keys are Path, Mask, Name, Options,
// RequireEntries and User; of a key given twice the last counts. Values
// are taken as written: one with a control character, a blank at either
// end or quotes around it is refused, with its line and the reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace veldrix::nightly {

/// The most bytes a configuration may hold; a larger file is no
/// configuration (a log or an image given by mistake).
inline constexpr std::size_t kMaxConfigSize = std::size_t{64} * 1024;

/// Which paths Name may be: those of POSIX, or of Windows (a drive, a
/// colon and a separator first, '\\' or '/' between the names).
enum class NameRules : uint8_t { kPosix, kWindows };

/// A configuration as read.
struct Config {
  std::string path;
  std::string mask;
  std::string name;
  /// The option words of Options=, in their order.
  std::vector<std::string> options;
  /// RequireEntries=yes.
  bool require_entries = false;
  /// Empty for none.
  std::string user;
  /// The folder of Name, without empty and "." components.
  std::string folder;
};

/// Reads the text of a configuration into `*config`. On a refusal returns
/// false and the reason in `*error` (control characters in it shown as
/// '?'): "line 4: Name=text/L is no absolute path", "Options= is missing".
bool ReadConfig(std::string_view text, Config* config, std::string* error,
                NameRules rules = NameRules::kPosix);

/// True when `word` is one option as the list run reads it: a letter N,
/// S, D, E, A or T in either case, then a number, decimal with an
/// optional sign or $ and hexadecimal digits.
bool IsOptionWord(std::string_view word);

/// Checks Name: an absolute path to a file, without .. components, in a
/// folder of its own that is none of the system's; `*folder` gets that
/// folder. False and the reason in `*error` otherwise.
bool CheckName(std::string_view name, std::string* folder, std::string* error,
               NameRules rules = NameRules::kPosix);

/// `text` as standard error shows a text from outside (ShowOutside: its
/// control characters as '?'), so that a line that shows it stays one line
/// and sends nothing to a terminal.
std::string Shown(std::string_view text);

}  // namespace veldrix::nightly
