// What standard error tells: the warnings of a run, one line each, and the
// lines of a run-time stop. The list, the console and the exit code are
// the same with them or without.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/status.h"
#include "platform/env.h"

namespace veldrix {

/// How many warnings of each kind a run wrote, and of all kinds.
struct WarningCounts {
  int path_not_found = 0;
  int directory_not_searched = 0;
  int no_description_file_matched = 0;
  int link_not_followed = 0;
  int list_passed_over = 0;
  int changed_while_read = 0;
  int no_date_read = 0;
  /// Those of the options.
  int options = 0;
  int total = 0;
};

/// The one writer of standard error's lines, of this program and of the
/// nightly runner's. Each line goes out in one write where it fits (most
/// do). A text from outside the program (a path, the Mask) has each control
/// character written as '?' (ShowOutside, text/text_helpers.h), so no name
/// can send a terminal a control sequence.
class Report {
 public:
  explicit Report(Env& env) : env_(env) {}
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  // The warnings.
  void PathNotFound(std::string_view path) {
    ++counts_.path_not_found;
    Warn("Path not found: ", path);
  }
  void DirectoryNotSearched(std::string_view directory) {
    ++counts_.directory_not_searched;
    Warn("directory not searched: ", directory);
  }
  void NoDescriptionFileMatched(std::string_view mask) {
    ++counts_.no_description_file_matched;
    Warn("no description file matched ", mask);
  }
  void LinkNotFollowed(std::string_view path) {
    ++counts_.link_not_followed;
    Warn("link not followed: ", path);
  }
  void ListPassedOver(std::string_view path) {
    ++counts_.list_passed_over;
    Warn("list passed over: ", path);
  }
  void ChangedWhileRead(std::string_view path) {
    ++counts_.changed_while_read;
    Warn("description file changed while it was read: ", path);
  }
  void DirectorySearchedBefore(std::string_view directory) {
    Warn("directory searched before: ", directory);
  }
  /// A description file whose entry lines all carry a date that cannot be
  /// read: none of them can be listed.
  void NoDateRead(std::string_view path) {
    ++counts_.no_date_read;
    Warn("no date could be read in ", path);
  }

  // The warnings of the options, for slips that leave the list empty or
  // not as meant while the console says nothing of them.
  void NotAnOption(std::string_view word) {
    ++counts_.options;
    Warn("not an option, ignored: ", word);
  }
  /// An option's value read as a number outside -32768..32767, of which
  /// only the low 16 bits count: `kept`. `letter` in upper case.
  void OptionReadAs(std::string_view word, char letter, int16_t kept);
  void NoDaysOption() {
    ++counts_.options;
    Warn("no A option: only entries dated today are listed", {});
  }
  void DaysBackNegative() {
    ++counts_.options;
    Warn("A is negative: no entry is listed", {});
  }
  void DateTypeUnknown() {
    ++counts_.options;
    Warn("T is neither 0 nor 1: dates are read as day/month/year", {});
  }

  /// The stop for `status`, a failure that is no Ctrl-Break: the line that
  /// says what failed, then "Runtime error NNN at 0000:OOOO.".
  void Stop(const Status& status);

  /// Lines of the nightly runner and its generator, which are made
  /// whole before they are told: `lines`, their own words with each text
  /// from outside shown by ShowOutside (text/text_helpers.h), each line
  /// with its line end.
  void Tell(std::string_view lines) {
    Put(lines);
    Send();
  }

  /// The warnings written so far, by kind.
  const WarningCounts& Counts() const { return counts_; }

 private:
  void Warn(std::string_view what, std::string_view text);
  /// Adds own text to the line.
  void Put(std::string_view text) { Add(text, false); }
  /// Adds text from outside the program, control characters as '?'.
  void PutOutside(std::string_view text);
  void Add(std::string_view text, bool outside);
  void AddByte(char c);
  /// Writes out what the line holds.
  void Send();

  Env& env_;
  char line_[512];
  std::size_t used_ = 0;
  WarningCounts counts_;
};

}  // namespace veldrix
