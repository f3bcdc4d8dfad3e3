// Reading a description file line by line: empty, continuation, entry,
// comment and faulty lines, each entry and continuation handed to the list.
//
// A description file is called a CD file here (ReadCDFile, OpenCDFile,
// the "OpenCDFile:" trace): the format began as the index of a CD-ROM's
// file areas, one such file an area.
//
// Two parts do the work: LineSource finds the lines in the bytes of the
// file, LineClassifier tells what each line is and cuts its fields;
// DescriptionReader runs them over one file and acts on each kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/settings.h"
#include "base/status.h"
#include "base/widths.h"
#include "console/console.h"
#include "list/list_writer.h"
#include "platform/env.h"
#include "text/bounded_text.h"
#include "text/file_entry.h"

namespace veldrix {

/// The first carriage return, line feed or Ctrl-Z in [p, end), or end.
const char* FindLineEnd(const char* p, const char* end);
/// The same, a byte at a time: the path FindLineEnd takes where the
/// compiler offers no vectors, and after its last full run of 16 bytes.
const char* FindLineEndPortable(const char* p, const char* end);

/// The lines of one description file, in order. A line ends at a carriage
/// return, a line feed, or a carriage return and line feed together; a
/// Ctrl-Z ends the file (the line it cuts short still counts), and so does
/// the end of the data (a last line needs no line end). Lines are handed
/// out as views: into the read buffer when the line lies whole in one
/// read, else into a copy of its first 80 characters.
class LineSource {
 public:
  static constexpr std::size_t kBufferSize = 1 << 16;

  /// Reads `file` through `buffer` (kBufferSize bytes).
  LineSource(SequentialFile& file, char* buffer) : file_(file), buffer_(buffer) {}
  LineSource(const LineSource&) = delete;
  LineSource& operator=(const LineSource&) = delete;

  /// The next line's first 80 characters, without its line end, valid
  /// until the next call; `*at_end` instead when the file has ended.
  Status Next(std::string_view* line, bool* at_end);

 private:
  /// Reads more when every byte read so far has been used, unless the data
  /// has ended.
  Status Fill();
  /// Reads more when needed; `*at_end` when the data has ended or a Ctrl-Z
  /// comes next.
  Status StartLine(bool* at_end);
  /// Steps over the line end at `stop` (a Ctrl-Z stays), with the line feed
  /// after a carriage return when it lies in this read.
  void StepOverLineEnd(std::size_t stop);
  /// StepOverLineEnd, and for a carriage return that is the last byte read,
  /// reads on to skip a line feed that follows it. For a line held in carry_.
  Status EndLine(std::size_t stop);
  /// The rest of Next for a line that goes on past the bytes read so far:
  /// its first 80 characters are gathered in carry_.
  Status NextAcrossReads(std::string_view* line);
  /// Keeps the bytes [pos_, end) as part of the line, up to 80 characters
  /// in all.
  void Carry(std::size_t end);

  SequentialFile& file_;
  char* buffer_;
  std::size_t pos_ = 0;  // the bytes not yet used are [pos_, end_)
  std::size_t end_ = 0;
  bool data_end_ = false;
  char carry_[kLineCapacity];
  std::size_t carried_ = 0;
};

enum class LineKind { kEmpty, kContinuation, kEntry, kFaulty, kComment };

/// Tells the kinds of description line apart at the columns of the
/// settings, and cuts the fields of the lines that carry them.
class LineClassifier {
 public:
  explicit LineClassifier(const Settings& settings);

  /// The kind of `line`. `previous_named`: PreviousEntry's Name is not
  /// empty; `have_entry`: an entry line of this file has been accepted
  /// (before that, a line that would continue is a comment). An entry line
  /// sets all four fields of `*entry`, a continuation line its Description;
  /// every other kind leaves it as it was.
  LineKind Classify(std::string_view line, bool previous_named, bool have_entry,
                    FileEntry* entry) const;

 private:
  /// Whether the line's first DescPos - 10 characters equal (DescPos - 10)
  /// mod 256 blanks.
  bool PassesBlankTest(std::string_view line) const;

  const Settings& settings_;
  int16_t blank_test_length_;
  /// RepeatChar(blank, DescPos - 10), made once for the run.
  Text255 blanks_;
};

/// Cuts the entry line `line` into `*entry` at the columns of `settings`.
/// False when the size field is no number: the line is faulty, and
/// `*entry` is left as it was.
bool SplitFields(std::string_view line, const Settings& settings, FileEntry* entry);

/// Told of every faulty line as the reader reports it on the console.
class FaultyLineWatcher {
 public:
  /// Line `number` of the description file `path`, `line` its bytes.
  virtual void FaultyLine(std::string_view path, int64_t number, std::string_view line) = 0;

 protected:
  ~FaultyLineWatcher() = default;
};

/// Reads description files and hands their entries to the list writer.
class DescriptionReader {
 public:
  DescriptionReader(const Settings& settings, Console& console, ListWriter& list);
  DescriptionReader(const DescriptionReader&) = delete;
  DescriptionReader& operator=(const DescriptionReader&) = delete;

  /// Reads `cd_file` from its start to its end (data end or Ctrl-Z). A
  /// file whose first two lines are the list's first two header lines is
  /// a list, not a description file: nothing of it is handed on, and true
  /// goes into `*list` (when given).
  /// `path` names the file to the watcher of faulty lines.
  Status ReadCDFile(SequentialFile& cd_file, bool* list = nullptr, std::string_view path = {});
  /// Tells `watcher` of every faulty line from now on (none: null).
  void WatchFaultyLines(FaultyLineWatcher* watcher) { watcher_ = watcher; }
  /// Whether the file ReadCDFile read last handed on entry lines and none
  /// of their dates could be read (a date column one off, another layout):
  /// nothing of it can be listed.
  bool NoDateRead() const { return no_date_; }

 private:
  /// Acts on one line as its kind requires.
  Status HandleLine(std::string_view line, int64_t line_number, bool* have_entry);
  Status ReportFaultyLine(int64_t line_number, std::string_view line);

  LineClassifier classifier_;
  Console& console_;
  ListWriter& list_;
  FaultyLineWatcher* watcher_ = nullptr;
  std::string_view path_;
  /// The last accepted entry line of the file being read.
  FileEntry current_;
  /// NoDateRead of the file read last.
  bool no_date_ = false;
  /// One read buffer for every file of the run.
  char buffer_[LineSource::kBufferSize];
};

}  // namespace veldrix
