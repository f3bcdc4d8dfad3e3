// Fuzz target: any bytes as a description file, read through the real
// reader and list writer with the settings, the date and the way reads are
// cut taken from the first bytes.
//
// Input: N S D E (signed bytes, the columns), DaysBack (two bytes, little
// endian), flags (bits 0-1 DateType, bit 2 a terminal console, bits 3-7 the
// most bytes one read returns, 0 for no limit), year - 1980, month, day;
// then the file.
//
// Besides crashes and undefined behaviour it checks what must hold for any
// file: the list is lines ending in CR LF that fit the layout; a terminal
// gets no control byte from the file; and the same text read in pieces of
// another size, with its line ends written as LF alone, or cut at its first
// Ctrl-Z gives the same list and the same console output.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings.h"
#include "dates/day_number.h"
#include "list/list_writer.h"
#include "platform/console.h"
#include "scan/line_reader.h"
#include "support/fake_env.h"

namespace veldrix {
namespace {

using testing::FixedClock;
using testing::ManualBreakFlag;
using testing::MemoryConsoleDevice;
using testing::MemorySequentialFile;
using testing::MemoryWritableFile;

constexpr std::size_t kHeaderSize = 10;
constexpr std::size_t kWholeFile = std::size_t{1} << 16;

// The longest list lines, line end included: name, size, date and a piece
// of 46 characters; the continuation prefix and a piece.
constexpr std::size_t kLongestEntryLine = 12 + 1 + 11 + 2 + 8 + 2 + PieceWidth + 2;
constexpr std::size_t kLongestContinuationLine = ContinuationPrefix.size() + PieceWidth + 2;

void Check(bool condition) {
  if (!condition) std::abort();
}

struct Layout {
  Settings settings;
  bool terminal = false;
  std::size_t chunk = kWholeFile;
  CivilDate today;
};

// The settings come from ParseOptions over the options a sysop would give.
Layout ReadHeader(const uint8_t* data) {
  Layout layout;
  const auto column = [&](std::size_t i) { return std::to_string(static_cast<int8_t>(data[i])); };
  const auto days = static_cast<int16_t>(static_cast<uint16_t>(data[4] | (data[5] << 8)));
  const uint8_t flags = data[6];
  const std::string options[] = {"N" + column(0),
                                 "S" + column(1),
                                 "D" + column(2),
                                 "E" + column(3),
                                 "A" + std::to_string(days),
                                 "T" + std::to_string(flags & 3)};
  std::vector<std::string_view> parameters = {"/bbs", "*.BBS", "NEWFILES.BBS"};
  for (const std::string& option : options) parameters.push_back(option);
  MemoryConsoleDevice device;
  ManualBreakFlag no_break;
  Console console(device, no_break);
  Check(ParseOptions(parameters, console, &layout.settings).ok());
  Check(console.Flush().ok() && device.output.empty());

  layout.terminal = (flags & 4) != 0;
  if ((flags >> 3) != 0) layout.chunk = flags >> 3;
  layout.today = {1980 + data[7], 1 + data[8] % 12, 1 + data[9] % 31};
  return layout;
}

struct Outcome {
  std::string list;
  std::string console;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

Outcome ReadFile(const Layout& layout, std::string text, std::size_t chunk) {
  MemoryConsoleDevice device(layout.terminal);
  ManualBreakFlag no_break;
  FixedClock clock;
  clock.date = layout.today;
  Console console(device, no_break);
  MemoryWritableFile list_file;
  ListWriter list(layout.settings, TodayNumber(clock), clock, console, list_file);
  auto reader = std::make_unique<DescriptionReader>(layout.settings, console, list);
  MemorySequentialFile file(std::move(text), chunk);
  Check(reader->ReadCDFile(file).ok());
  Check(list.FlushPending().ok());
  Check(console.Flush().ok());
  return {list_file.contents, device.output};
}

void CheckList(const Layout& layout, const std::string& list) {
  if (layout.settings.DaysBack < 0) Check(list.empty());  // no entry is that close
  std::size_t start = 0;
  while (start < list.size()) {
    const std::size_t end = list.find("\r\n", start);
    Check(end != std::string::npos);
    const std::string_view line(list.data() + start, end + 2 - start);
    Check(line.find_first_of("\r\n") == line.size() - 2);
    const bool continuation = line.starts_with(ContinuationPrefix);
    Check(line.size() <= (continuation ? kLongestContinuationLine : kLongestEntryLine));
    start = end + 2;
  }
}

// On a terminal the program writes only its own line ends; every byte of
// the file is shown as a glyph.
void CheckTerminal(const std::string& console) {
  for (char c : console) {
    const auto u = static_cast<unsigned char>(c);
    Check(c == '\n' || (u >= 0x20 && u != 0x7F));
  }
}

// The file with every line end (CR LF, CR, LF) written as LF.
std::string WithLineFeeds(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace
}  // namespace veldrix

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace veldrix;
  if (size < kHeaderSize) return 0;
  const Layout layout = ReadHeader(data);
  const std::string text(reinterpret_cast<const char*>(data) + kHeaderSize, size - kHeaderSize);

  const Outcome outcome = ReadFile(layout, text, layout.chunk);
  CheckList(layout, outcome.list);
  if (layout.terminal) CheckTerminal(outcome.console);

  if (layout.chunk != kWholeFile) Check(ReadFile(layout, text, kWholeFile) == outcome);
  if (const std::string lf = WithLineFeeds(text); lf != text) {
    Check(ReadFile(layout, lf, layout.chunk) == outcome);
  }
  if (const std::size_t ctrl_z = text.find('\x1a'); ctrl_z != std::string::npos) {
    Check(ReadFile(layout, text.substr(0, ctrl_z), layout.chunk) == outcome);
  }
  return 0;
}
