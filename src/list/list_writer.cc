#include "list/list_writer.h"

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

}  // namespace

Text255 TakePiece(Text255& text, uint8_t width) {
  // A width below 2 could leave the text as long as it was (a single
  // character becomes a single blank); 2 is the narrowest width at which
  // every call shortens the text.
  const int w = width < 2 ? 2 : width;
  if (text.length() < w) {
    const Text255 piece = text;
    text.Clear();
    return piece;
  }
  int i = w;
  while (text.at(i) != ' ' && i > 1) --i;
  const std::string_view all = text.view();
  std::string_view piece;
  std::string_view rest;
  if (i == 1) {
    // No blank in positions 2 to w: cut hard after w characters.
    piece = all.substr(0, static_cast<std::size_t>(w));
    rest = all.substr(static_cast<std::size_t>(w));
  } else {
    // Cut at the blank, which belongs to neither part.
    piece = all.substr(0, static_cast<std::size_t>(i - 1));
    rest = all.substr(static_cast<std::size_t>(i));
  }
  const Text255 result(piece);
  Text255 left = TrimRight(rest);
  left.Append(' ');
  text = left;
  return result;
}

ListWriter::ListWriter(const Settings& settings, int32_t today, Clock& clock, Console& console,
                       WritableFile& bbs_file)
    : settings_(settings),
      dates_{settings.DateType, today, &clock, &console},
      bbs_file_(bbs_file) {}

Status ListWriter::WriteContinuation() {
  Text255 line(ContinuationPrefix);
  line.Append(TakePiece(pending_, PieceWidth));
  line.Append(kListLineEnd);
  return bbs_file_.Append(line.view());
}

Status ListWriter::ListEntry(const FileEntry& entry) {
  // Each pass handles the entry once. While text of an earlier entry waits,
  // a pass writes one piece of it and the entry is handled again, with its
  // date read (and traced) again and the previous entry left as it was.
  for (;;) {
    int32_t day_number = 0;
    VX_RETURN_IF_ERROR(DateNumber(entry.Date.view(), dates_, &day_number));
    if (Age(dates_.Today, day_number) > static_cast<int32_t>(settings_.DaysBack)) break;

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
    char size[kNumberBufferSize];
    // Name(12) + 1 + Size(at most 11) + 2 + Date(8) + 2 + piece(46) + line
    // end: well within 255, so nothing is cut.
    Text255 line(entry.Name);
    line.Append(' ');
    line.Append(FormatNumber(entry.Size, 8, size));
    line.Append("  ");
    line.Append(entry.Date);
    line.Append("  ");
    line.Append(TakePiece(pending_, PieceWidth));
    line.Append(kListLineEnd);
    VX_RETURN_IF_ERROR(bbs_file_.Append(line.view()));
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
