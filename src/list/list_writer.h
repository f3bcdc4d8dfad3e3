// Choosing the entries that are recent enough and laying them out in the
// list: an entry line with the first piece of the description, then
// continuation lines with the rest, re-cut at blanks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/settings.h"
#include "base/status.h"
#include "console/console.h"
#include "dates/day_number.h"
#include "list/date_reader.h"
#include "platform/env.h"
#include "text/bounded_text.h"
#include "text/file_entry.h"

namespace veldrix {

/// 31 blanks, a bar and a blank: the start of every continuation line.
inline constexpr std::string_view kContinuationPrefix = "                               | ";
/// The most characters of description that one list line carries.
inline constexpr uint8_t kPieceWidth = 46;

/// Takes the next piece of at most `width` characters off the front of
/// `text`, cut at its last blank in positions 2 to `width`, and writes it
/// to `out` (room for `width` characters); returns the piece's length.
/// What is left gets its trailing blanks removed and one blank added.
std::size_t TakePiece(Text255& text, uint8_t width, char* out);

class ListWriter {
 public:
  ListWriter(const Settings& settings, int32_t today, DayClock& day_clock, Console& console,
             WritableFile& list_file);

  /// Lists `entry` when its date lies within DaysBack days of today: a new
  /// entry line, or a further piece when its Name equals the previous
  /// entry's. Sets PreviousEntry to a copy of `entry` in every case; the
  /// caller's entry is never changed.
  Status ListEntry(const FileEntry& entry);
  /// Writes the description text still waiting on continuation lines.
  Status FlushPending();

  /// How many of the dates read so far (one or more for each ListEntry
  /// call) had all three fields numbers.
  uint64_t DatesRead() const { return dates_.DatesRead(); }
  /// The entry of the last ListEntry call.
  const FileEntry& PreviousEntry() const { return previous_; }
  /// Empties PreviousEntry's Name, and nothing else of it: after an empty
  /// description line the next entry counts as new.
  void EmptyPreviousName() { previous_.Name.Clear(); }
  /// The entry lines written so far (continuation lines not counted).
  int64_t Entries() const { return entries_; }

 private:
  Status WriteEntryLine(const FileEntry& entry);
  Status WriteContinuation();

  const Settings& settings_;
  DateReader dates_;
  WritableFile& list_file_;
  FileEntry previous_;
  Text255 pending_;  // PendingText
  int64_t entries_ = 0;
};

}  // namespace veldrix
