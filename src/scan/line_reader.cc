#include "scan/line_reader.h"

#include <string_view>

#include "text/text_helpers.h"

namespace veldrix {
namespace {

constexpr char kCtrlZ = 26;
constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';

/// Columns of the name and date fields.
constexpr int16_t kNameWidth = 12;
constexpr int16_t kDateWidth = 8;

// Entry characters: ! # $ % ' ( ) 0-9 A-Z ^ _ ` a-z ~
constexpr bool IsEntryCharacter(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u == 0x21 || (u >= 0x23 && u <= 0x25) || (u >= 0x27 && u <= 0x29) ||
         (u >= 0x30 && u <= 0x39) || (u >= 0x41 && u <= 0x5A) || (u >= 0x5E && u <= 0x7A) ||
         u == 0x7E;
}

}  // namespace

FileEntry SplitFields(const LineText& line, const Settings& settings, bool* failed) {
  const std::string_view text = line.view();
  FileEntry entry;
  entry.Name = CopyPart(text, settings.NamePos, kNameWidth);
  entry.Size = ParseNumber(CopyPart(text, settings.SizePos, settings.SizeWidth), failed);
  entry.Date = CopyPart(text, settings.DatePos, kDateWidth);
  entry.Description = CopyPart(text, settings.DescPos, kLineCapacity);
  return entry;
}

DescriptionReader::DescriptionReader(const Settings& settings, Console& console, ListWriter& list)
    : settings_(settings), console_(console), list_(list) {}

Status DescriptionReader::ReadCDFile(SequentialFile& cd_file) {
  // The part of buffer_ not yet looked at is [pos, end); `data_end` is set
  // once a read has returned nothing.
  std::size_t pos = 0;
  std::size_t end = 0;
  bool data_end = false;
  // Makes at least one byte available, unless the data has ended.
  auto fill = [&]() -> Status {
    if (pos < end || data_end) return Status::Ok();
    std::size_t got = 0;
    VX_RETURN_IF_ERROR(cd_file.Read(buffer_, kBufferSize, &got));
    pos = 0;
    end = got;
    data_end = got == 0;
    return Status::Ok();
  };

  // A line passes the blank test when its first k characters equal k mod
  // 256 blanks; the blanks to compare with are the same for every line.
  const auto k = static_cast<int16_t>(settings_.DescPos - 10);
  const Text255 blanks = RepeatChar(' ', static_cast<uint8_t>(k));

  int64_t line_number = 0;
  FileEntry current;
  bool have_current = false;  // an entry line of this file has been accepted
  char chars[kLineCapacity];

  for (;;) {
    VX_RETURN_IF_ERROR(fill());
    if (data_end || buffer_[pos] == kCtrlZ) break;
    ++line_number;

    // The line: its first 80 characters are kept, the rest up to the line
    // end is skipped. A Ctrl-Z ends the line and stays unread, so the loop
    // ends after this line.
    int length = 0;
    for (;;) {
      VX_RETURN_IF_ERROR(fill());
      if (data_end) break;
      const char* p = buffer_ + pos;
      const char* const stop = buffer_ + end;
      while (p != stop && *p != kCarriageReturn && *p != kLineFeed && *p != kCtrlZ) {
        if (length < kLineCapacity) chars[length++] = *p;
        ++p;
      }
      pos = static_cast<std::size_t>(p - buffer_);
      if (p == stop) continue;
      if (*p == kCtrlZ) break;
      ++pos;
      if (*p == kCarriageReturn) {
        VX_RETURN_IF_ERROR(fill());
        if (!data_end && buffer_[pos] == kLineFeed) ++pos;
      }
      break;
    }
    LineText line;
    line.Assign(std::string_view(chars, static_cast<std::size_t>(length)));

    if (line.empty()) {
      list_.PreviousEntry().Name.Clear();
      continue;
    }

    if (!list_.PreviousEntry().Name.empty() && CopyPart(line.view(), 1, k) == blanks.view()) {
      // Before the first accepted entry line of this file there is no entry
      // of its own to continue, and the previous file's last entry is not
      // continued: the line is a comment.
      if (!have_current) continue;
      current.Description = CopyPart(line.view(), settings_.DescPos, kLineCapacity);
      VX_RETURN_IF_ERROR(list_.ListEntry(current));
      continue;
    }

    if (IsEntryCharacter(line.at(1))) {
      bool failed = false;
      FileEntry entry = SplitFields(line, settings_, &failed);
      if (!failed) {
        current = entry;
        have_current = true;
        VX_RETURN_IF_ERROR(list_.ListEntry(current));
        continue;
      }
      VX_RETURN_IF_ERROR(console_.Write("Possible error handling line "));
      VX_RETURN_IF_ERROR(console_.WriteNumber(line_number));
      VX_RETURN_IF_ERROR(console_.WriteLineEnd());
      VX_RETURN_IF_ERROR(console_.WriteOutside(line.view()));
      VX_RETURN_IF_ERROR(console_.WriteLineEnd());
      VX_RETURN_IF_ERROR(console_.WriteLine("Line handled as comment"));
    }
    // Anything else is a comment line.
  }
  return Status::Ok();
}

}  // namespace veldrix
