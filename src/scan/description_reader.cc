#include "scan/description_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/widths.h"
#include "list/list_file.h"
#include "text/text_helpers.h"

namespace veldrix {
namespace {

constexpr char kCtrlZ = 26;
constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';

/// The characters of a line that count, as a count of bytes.
constexpr std::size_t kKept = kLineCapacity;

constexpr bool EndsLine(char c) { return c == kCarriageReturn || c == kLineFeed || c == kCtrlZ; }

}  // namespace

const char* FindLineEndPortable(const char* p, const char* const end) {
  while (p != end && !EndsLine(*p)) ++p;
  return p;
}

// Sixteen bytes are looked at together where the compiler offers vectors
// (GCC, Clang): 0xFF in each byte that ends a line, 0 elsewhere. The build
// option VELDRIX_PORTABLE_LINE_END leaves only the byte loop.
const char* FindLineEnd(const char* p, const char* const end) {
#if defined(__GNUC__) && !defined(VELDRIX_PORTABLE_LINE_END)
  using Bytes16 = char __attribute__((vector_size(16)));
  const Bytes16 none{};
  const Bytes16 cr = none + kCarriageReturn;
  const Bytes16 lf = none + kLineFeed;
  const Bytes16 ctrl_z = none + kCtrlZ;
  while (end - p >= 16) {
    Bytes16 chunk;
    std::memcpy(&chunk, p, sizeof chunk);
    const auto marks = reinterpret_cast<Bytes16>((chunk == cr) | (chunk == lf) | (chunk == ctrl_z));
#if defined(__SSE2__)
    // One bit a byte.
    const auto bits = static_cast<unsigned>(__builtin_ia32_pmovmskb128(marks));
    if (bits != 0) return p + std::countr_zero(bits);
#else
    uint64_t halves[2];
    std::memcpy(halves, &marks, sizeof halves);
    if (halves[0] != 0 || halves[1] != 0) {
      if constexpr (std::endian::native == std::endian::little) {
        return halves[0] != 0 ? p + std::countr_zero(halves[0]) / 8
                              : p + 8 + std::countr_zero(halves[1]) / 8;
      }
      break;  // the byte loop below finds it
    }
#endif
    p += 16;
  }
#endif
  return FindLineEndPortable(p, end);
}

namespace {

// Entry characters: ! # $ % ' ( ) 0-9 A-Z ^ _ ` a-z ~
constexpr bool IsEntryCharacter(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u == 0x21 || (u >= 0x23 && u <= 0x25) || (u >= 0x27 && u <= 0x29) ||
         (u >= 0x30 && u <= 0x39) || (u >= 0x41 && u <= 0x5A) || (u >= 0x5E && u <= 0x7A) ||
         u == 0x7E;
}

}  // namespace

Status LineSource::Fill() {
  if (pos_ < end_ || data_end_) return Status::Ok();
  std::size_t got = 0;
  VX_RETURN_IF_ERROR(file_.Read(buffer_, kBufferSize, &got));
  pos_ = 0;
  end_ = got;
  data_end_ = got == 0;
  return Status::Ok();
}

void LineSource::Carry(std::size_t end) {
  const std::size_t n = std::min(end - pos_, kKept - carried_);
  std::memcpy(carry_ + carried_, buffer_ + pos_, n);
  carried_ += n;
}

Status LineSource::StartLine(bool* at_end) {
  // Most lines start in the bytes already read: no call at all.
  if (pos_ == end_ && !data_end_) VX_RETURN_IF_ERROR(Fill());
  *at_end = pos_ == end_ || buffer_[pos_] == kCtrlZ;
  return Status::Ok();
}

void LineSource::StepOverLineEnd(std::size_t stop) {
  pos_ = stop;
  const char end = buffer_[stop];
  // A Ctrl-Z stays unread, so that the file ends at the next call.
  if (end == kCtrlZ) return;
  ++pos_;
  if (end == kCarriageReturn && pos_ < end_ && buffer_[pos_] == kLineFeed) ++pos_;
}

Status LineSource::EndLine(std::size_t stop) {
  StepOverLineEnd(stop);
  // A carriage return that is the last byte read: the next read tells
  // whether a line feed follows it. The line is copied out of the buffer
  // by now, so the read may take the buffer over.
  if (buffer_[stop] != kCarriageReturn || stop + 1 != end_) return Status::Ok();
  VX_RETURN_IF_ERROR(Fill());
  if (pos_ < end_ && buffer_[pos_] == kLineFeed) ++pos_;
  return Status::Ok();
}

Status LineSource::Next(std::string_view* line, bool* at_end) {
  VX_RETURN_IF_ERROR(StartLine(at_end));
  if (*at_end) return Status::Ok();
  const char* const stop = FindLineEnd(buffer_ + pos_, buffer_ + end_);
  const auto stop_pos = static_cast<std::size_t>(stop - buffer_);
  // A line that goes on past this read, or whose carriage return is its
  // last byte (the next read tells whether a line feed follows), is copied.
  if (stop_pos == end_ || (*stop == kCarriageReturn && stop_pos + 1 == end_)) {
    return NextAcrossReads(line);
  }
  // The whole line and its line end lie in this read: handed out where it
  // stands.
  *line = std::string_view(buffer_ + pos_, std::min(stop_pos - pos_, kKept));
  StepOverLineEnd(stop_pos);
  return Status::Ok();
}

Status LineSource::NextAcrossReads(std::string_view* line) {
  carried_ = 0;
  for (;;) {
    const char* const stop = FindLineEnd(buffer_ + pos_, buffer_ + end_);
    const auto stop_pos = static_cast<std::size_t>(stop - buffer_);
    Carry(stop_pos);
    *line = std::string_view(carry_, carried_);
    if (stop_pos != end_) return EndLine(stop_pos);
    pos_ = end_;
    VX_RETURN_IF_ERROR(Fill());
    // The data has ended: a last line without a line end.
    if (pos_ == end_) return Status::Ok();
  }
}

LineClassifier::LineClassifier(const Settings& settings)
    : settings_(settings),
      blank_test_length_(static_cast<int16_t>(settings.DescPos - 10)),
      blanks_(RepeatChar(' ', static_cast<uint8_t>(blank_test_length_))) {}

bool LineClassifier::PassesBlankTest(std::string_view line) const {
  // The part of the line from column 1 for k characters must equal
  // RepeatChar(blank, k), k mod 256 blanks: the same length and only blanks.
  return CopyPart(line, 1, blank_test_length_) == blanks_.view();
}

LineKind LineClassifier::Classify(std::string_view line, bool previous_named, bool have_entry,
                                  FileEntry* entry) const {
  if (line.empty()) return LineKind::kEmpty;
  if (previous_named && PassesBlankTest(line)) {
    // Before the first accepted entry line of this file there is no entry
    // of its own to continue, and the previous file's last entry is not
    // continued: the line is a comment.
    if (!have_entry) return LineKind::kComment;
    entry->Description = CopyPart(line, settings_.DescPos, kLineCapacity);
    return LineKind::kContinuation;
  }
  if (!IsEntryCharacter(line.front())) return LineKind::kComment;
  return SplitFields(line, settings_, entry) ? LineKind::kEntry : LineKind::kFaulty;
}

bool SplitFields(std::string_view line, const Settings& settings, FileEntry* entry) {
  bool failed = false;
  const int32_t size = ParseNumber(CopyPart(line, settings.SizePos, settings.SizeWidth), &failed);
  if (failed) return false;
  entry->Size = size;
  entry->Name = CopyPart(line, settings.NamePos, kNameWidth);
  entry->Date = CopyPart(line, settings.DatePos, kDateWidth);
  entry->Description = CopyPart(line, settings.DescPos, kLineCapacity);
  return true;
}

DescriptionReader::DescriptionReader(const Settings& settings, Console& console, ListWriter& list)
    : classifier_(settings), console_(console), list_(list) {}

namespace {

// The test of a file's first two lines for the list's first two header
// lines. A first line that is the first header line is held until the
// second tells; when the file is no list, the held line is handed on
// first, then the second line again, so that both take the same steps as
// every line.
class ListHeadTest {
 public:
  enum Verdict { kHold, kList, kGoOn };

  /// The second line again, when it is to be handed on after the held one.
  bool Replay(std::string_view* line, bool* at_end) {
    if (!replay_) return false;
    *line = second_;
    *at_end = second_at_end_;
    replay_ = false;
    return true;
  }
  /// Looks at a line read before the first line was handed on; `*line`
  /// and `*at_end` become the line to hand on for kGoOn.
  Verdict Look(std::string_view* line, bool* at_end) {
    if (!held_) {
      if (*at_end || *line != kListHeader[0]) return kGoOn;
      held_ = true;
      return kHold;
    }
    held_ = false;
    if (!*at_end && *line == kListHeader[1]) return kList;
    second_ = *line;
    second_at_end_ = *at_end;
    replay_ = true;
    *line = kListHeader[0];
    *at_end = false;
    return kGoOn;
  }

 private:
  bool held_ = false;
  bool replay_ = false;
  std::string_view second_;
  bool second_at_end_ = false;
};

}  // namespace

Status DescriptionReader::ReadCDFile(SequentialFile& cd_file, bool* list, std::string_view path) {
  path_ = path;
  if (list != nullptr) *list = false;
  no_date_ = false;
  // Every date the list writer reads while this file is read is the date
  // of one of its entry lines (a continuation carries its entry's, and a
  // piece of waiting text makes the writer read the same date again), so
  // its count of dates that read tells, and nothing is read twice.
  const uint64_t dates_read = list_.DatesRead();
  LineSource lines(cd_file, buffer_);
  int64_t line_number = 0;
  bool have_entry = false;  // an entry line of this file has been accepted
  ListHeadTest head;
  for (;;) {
    std::string_view line;
    bool at_end = false;
    if (!head.Replay(&line, &at_end)) VX_RETURN_IF_ERROR(lines.Next(&line, &at_end));
    if (line_number == 0) [[unlikely]] {
      const ListHeadTest::Verdict verdict = head.Look(&line, &at_end);
      if (verdict == ListHeadTest::kHold) continue;
      if (verdict == ListHeadTest::kList) {
        if (list != nullptr) *list = true;
        return Status::Ok();
      }
    }
    if (at_end) {
      no_date_ = have_entry && list_.DatesRead() == dates_read;
      return Status::Ok();
    }
    ++line_number;
    VX_RETURN_IF_ERROR(HandleLine(line, line_number, &have_entry));
  }
}

Status DescriptionReader::HandleLine(std::string_view line, int64_t line_number, bool* have_entry) {
  const bool previous_named = !list_.PreviousEntry().Name.empty();
  switch (classifier_.Classify(line, previous_named, *have_entry, &current_)) {
    case LineKind::kEmpty:
      list_.EmptyPreviousName();
      return Status::Ok();
    case LineKind::kEntry:
      *have_entry = true;
      return list_.ListEntry(current_);
    case LineKind::kContinuation:
      return list_.ListEntry(current_);
    case LineKind::kFaulty:
      return ReportFaultyLine(line_number, line);
    case LineKind::kComment:
      break;
  }
  return Status::Ok();
}

Status DescriptionReader::ReportFaultyLine(int64_t line_number, std::string_view line) {
  if (watcher_ != nullptr) watcher_->FaultyLine(path_, line_number, line);
  VX_RETURN_IF_ERROR(console_.Write("Possible error handling line "));
  VX_RETURN_IF_ERROR(console_.WriteNumber(line_number));
  VX_RETURN_IF_ERROR(console_.WriteLineEnd());
  VX_RETURN_IF_ERROR(console_.WriteOutside(line));
  VX_RETURN_IF_ERROR(console_.WriteLineEnd());
  return console_.WriteLine("Line handled as comment");
}

}  // namespace veldrix
