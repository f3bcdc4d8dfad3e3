#include "list/list_writer.h"

#include <cstring>

#include "base/widths.h"
#include "list/list_file.h"
#include "text/text_helpers.h"

namespace veldrix {
namespace {

// The distance in days between `today` and `day_number`, in either
// direction, with the wrap-around of signed 32-bit arithmetic: the
// difference and its negation are taken on uint32_t (well defined) and read
// back as int32_t, so a difference of -2147483648 stays -2147483648 as it
// would in 32-bit two's complement. Day numbers of real dates lie within
// about +-37000, far from the wrap.
int32_t Age(int32_t today, int32_t day_number) {
  uint32_t difference = static_cast<uint32_t>(today) - static_cast<uint32_t>(day_number);
  if (static_cast<int32_t>(difference) < 0) difference = 0u - difference;
  return static_cast<int32_t>(difference);
}

char* Put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// Puts a field of an entry: all N bytes of its storage, a copy of fixed
// size, of which what lies past the field's length is overwritten by what
// follows it in the line.
template <int N>
char* PutField(char* out, const BoundedText<N>& field) {
  std::memcpy(out, field.data(), static_cast<std::size_t>(N));
  return out + field.length();
}

}  // namespace

std::size_t TakePiece(Text255& text, uint8_t width, char* out) {
  // A width below 2 could leave the text as long as it was (a single
  // character becomes a single blank); 2 is the narrowest width at which
  // every call shortens the text.
  const int w = width < 2 ? 2 : width;
  if (text.length() < w) {
    const auto n = static_cast<std::size_t>(text.length());
    std::memcpy(out, text.data(), n);
    text.Clear();
    return n;
  }
  int i = w;
  while (text.at(i) != ' ' && i > 1) --i;
  // No blank in positions 2 to w: cut hard after w characters. Otherwise
  // cut at the blank, which belongs to neither part.
  const int piece = i == 1 ? w : i - 1;
  const int rest = i == 1 ? w : i;
  std::memcpy(out, text.data(), static_cast<std::size_t>(piece));
  // The rest, in place: without its trailing blanks, and one blank added.
  text.Truncate(static_cast<int>(TrimRight(text.view()).size()));
  text.RemovePrefix(rest < text.length() ? rest : text.length());
  text.Append(' ');
  return static_cast<std::size_t>(piece);
}

ListWriter::ListWriter(const Settings& settings, int32_t today, DayClock& day_clock,
                       Console& console, WritableFile& list_file)
    : settings_(settings),
      dates_(settings.DateType, today, day_clock, console),
      list_file_(list_file) {}

Status ListWriter::WriteContinuation() {
  char line[kContinuationPrefix.size() + kMaxTextLength + kListLineEnd.size()];
  char* p = Put(line, kContinuationPrefix);
  p += TakePiece(pending_, kPieceWidth, p);
  p = Put(p, kListLineEnd);
  return list_file_.Append(std::string_view(line, static_cast<std::size_t>(p - line)));
}

Status ListWriter::WriteEntryLine(const FileEntry& entry) {
  // Name + 1 + Size + 2 + Date + 2 + piece + line end, the Size with the
  // room FormatNumber asks for (a 32-bit Size takes at most 11 of it): the
  // array holds the longest line, nothing is cut.
  char line[kNameWidth + 1 + kMaxNumberLength + 2 + kDateWidth + 2 + kPieceWidth +
            kListLineEnd.size()];
  ++entries_;
  char* p = PutField(line, entry.Name);
  *p++ = ' ';
  p += FormatNumber(entry.Size, kListSizeWidth, p).size();
  p = Put(p, "  ");
  p = PutField(p, entry.Date);
  p = Put(p, "  ");
  p += TakePiece(pending_, kPieceWidth, p);
  p = Put(p, kListLineEnd);
  return list_file_.Append(std::string_view(line, static_cast<std::size_t>(p - line)));
}

Status ListWriter::ListEntry(const FileEntry& entry) {
  // Each pass handles the entry once. While text of an earlier entry waits,
  // a pass writes one piece of it and the entry is handled again, with its
  // date read (and traced) again and the previous entry left as it was.
  for (;;) {
    int32_t day_number = 0;
    VX_RETURN_IF_ERROR(dates_.DateNumber(entry.Date, &day_number));
    if (Age(dates_.Today(), day_number) > static_cast<int32_t>(settings_.DaysBack)) break;

    if (entry.Name == previous_.Name) {
      // A further piece of the previous entry: its Size and Date are not
      // written again.
      pending_.Append(entry.Description);
      VX_RETURN_IF_ERROR(WriteContinuation());
      break;
    }
    if (!pending_.empty()) {
      VX_RETURN_IF_ERROR(WriteContinuation());
      continue;
    }
    pending_ = entry.Description;
    VX_RETURN_IF_ERROR(WriteEntryLine(entry));
    break;
  }
  previous_ = entry;
  return Status::Ok();
}

Status ListWriter::FlushPending() {
  while (!pending_.empty()) VX_RETURN_IF_ERROR(WriteContinuation());
  return Status::Ok();
}

}  // namespace veldrix
