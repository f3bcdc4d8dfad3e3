// Fuzz target: any bytes as a description file, read through the real
// reader and list writer with the settings, the date and the way reads are
// cut taken from the first bytes.
//
// Input: N S D E (signed bytes, the columns), DaysBack (two bytes, little
// endian), flags (bits 0-1 DateType, bit 2 a terminal console, bits 3-7 the
// most bytes one read returns, 0 for no limit), year - 1980, month (bits
// 0-6: the month, 1 + value mod 12, and the clock's step, 5 hours x value
// div 12; bit 7: the text is cut in the middle and read as two description
// files in a row, its first half then its second, and then the whole text
// twice), day (bits 0-6: value
// below 112 the day 1 + value mod 28, and value div 28 odd for a clock that
// goes back; from 112 one of the month's last three days, the last for 112,
// 115, ...; bit 7: a Ctrl-Break is pending from the start), a fault
// (bits 0-1: none, the console, the list file or the description file
// fails once 8 x bits 2-7 bytes have passed); then the file. The clock
// starts at noon and moves by its step at every reading, so that a run can
// pass midnight (forwards or back) between two trace lines.
//
// The list and the console must be byte for byte those of a plain model of
// the formats (list_model.h), and the files in which no date could be
// read the model's, the settings taken from the header bytes by
// the model itself, on a terminal every byte of the files shown as the
// model's own code page 437 glyph. Besides crashes and undefined behaviour
// it also checks what must hold for any file: the list is lines ending in
// CR LF that fit the layout; a terminal gets no control byte from the file; the same text
// read in pieces of another size, with its line ends written as LF alone,
// or cut at its first Ctrl-Z gives the same list and the same console
// output; and a failed write or read ends the run with an error exactly
// when it happens, leaving the list and the console as far as they had been
// written; a pending Ctrl-Break ends it at the first console output, before
// any list line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings.h"
#include "console/console.h"
#include "console/report.h"
#include "dates/day_number.h"
#include "list/list_writer.h"
#include "list_model.h"
#include "scan/line_reader.h"
#include "support/fake_env.h"
#include "support/fault_env.h"
#include "support/list_rig.h"

namespace veldrix {
namespace {

using testing::Call;
using testing::ManualBreakFlag;
using testing::MemoryConsoleDevice;
using testing::MemorySequentialFile;

constexpr std::size_t kHeaderSize = 11;
constexpr std::size_t kWholeFile = std::size_t{1} << 16;

// The longest list lines, line end included: name, size, date and a piece
// of 46 characters; the continuation prefix and a piece.
constexpr std::size_t kLongestEntryLine = 12 + 1 + 11 + 2 + 8 + 2 + kPieceWidth + 2;
constexpr std::size_t kLongestContinuationLine = kContinuationPrefix.size() + kPieceWidth + 2;

void Check(bool condition) {
  if (!condition) std::abort();
}

enum class FaultAt { kNone, kConsole, kListFile, kDescriptionFile };

struct Fault {
  FaultAt at = FaultAt::kNone;
  std::size_t after = 0;  // bytes that pass before the failure
};

struct Layout {
  Settings settings;
  model::Columns columns;
  model::ClockPlan clock;
  bool terminal = false;
  std::size_t chunk = kWholeFile;
  CivilDate today;
  bool twice = false;  // the text read as two files, its halves
  bool break_pending = false;
  Fault fault;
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
  // The warnings of the options are the options target's to check.
  testing::FakeEnv warnings;
  Report report(warnings);
  Check(ParseOptions(parameters, console, report, &layout.settings).ok());
  Check(console.Flush().ok() && device.output.empty());

  layout.columns = {static_cast<int8_t>(data[0]),
                    static_cast<int8_t>(data[1]),
                    static_cast<int8_t>(data[2]),
                    static_cast<int8_t>(data[3]),
                    days,
                    static_cast<int16_t>(flags & 3)};

  layout.terminal = (flags & 4) != 0;
  if ((flags >> 3) != 0) layout.chunk = flags >> 3;
  const int month = data[8] & 0x7F;
  const int day = data[9] & 0x7F;
  layout.today = {1980 + data[7], 1 + month % 12, 1 + day % 28};
  if (day >= 112) {
    layout.today.day = model::DaysInMonth(layout.today.year, layout.today.month) - (day - 112) % 3;
  }
  const int64_t step = int64_t{5 * 3600} * (month / 12);
  layout.clock = {layout.today.year, layout.today.month, layout.today.day,
                  (day / 28) % 2 != 0 ? -step : step};
  layout.twice = (data[8] & 0x80) != 0;
  layout.break_pending = (data[9] & 0x80) != 0;
  layout.fault = {static_cast<FaultAt>(data[10] & 3), std::size_t{8} * (data[10] >> 2)};
  return layout;
}

// The first failed operation of a run ends it: nothing is read or written
// after it (on a terminal every console line reaches the device at once).
struct Stop {
  bool failed = false;
  bool went_on = false;
};

struct Outcome {
  std::string list;
  std::string console;
  Status status;
  /// After each file read: '1' when the reader tells that no date of it
  /// could be read, else '0'.
  std::string no_date;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

using Files = std::vector<std::string>;

// The description files of the input's text: the text, or its two halves.
Files FilesOf(const Layout& layout, const std::string& text) {
  if (!layout.twice) return {text};
  return {text.substr(0, text.size() / 2), text.substr(text.size() / 2)};
}

// Reads `files` one after the other the way the walk does: the list is
// flushed at the end, the console written out.
Outcome ReadFiles(const Layout& layout, const Files& files, std::size_t chunk, Fault fault = {},
                  bool break_pending = false) {
  testing::ListRigOptions options;
  options.settings = layout.settings;
  options.date = layout.today;
  options.clock_step = layout.clock.step;
  options.terminal = layout.terminal;
  testing::ListRig rig(options);
  rig.break_flag.pending = break_pending;
  Stop stop;
  for (Call call : {Call::kConsoleWrite, Call::kAppend, Call::kRead}) {
    rig.faults.Add(testing::Fault::On(call).Doing([&stop] { stop.went_on |= stop.failed; }));
  }
  // The fault of the run, for each description file its own.
  const auto fail = [&](Call call, std::string_view path, Status error) {
    rig.faults.Add(
        testing::Fault::On(call, path).Failing(error).AfterBytes(fault.after).Doing([&stop] {
          stop.failed = true;
        }));
  };
  if (fault.at == FaultAt::kConsole) {
    fail(Call::kConsoleWrite, "", Status::Error(err::kDeviceWrite, Op::kConsole));
  }
  if (fault.at == FaultAt::kListFile) {
    fail(Call::kAppend, "", Status::Error(err::kDiskWrite, Op::kWrite));
  }
  auto reader = std::make_unique<DescriptionReader>(layout.settings, rig.console, rig.list);
  Status status;
  std::string no_date;
  for (std::size_t i = 0; i < files.size() && status.ok(); ++i) {
    const std::string path = "FILES" + std::to_string(i + 1) + ".BBS";
    if (fault.at == FaultAt::kDescriptionFile) {
      fail(Call::kRead, path, Status::Error(err::kDeviceRead, Op::kRead));
    }
    MemorySequentialFile memory_file(files[i], chunk);
    testing::FaultSequentialFile file(memory_file, path, rig.faults);
    status = reader->ReadCDFile(file);
    if (status.ok()) no_date.push_back(reader->NoDateRead() ? '1' : '0');
  }
  if (status.ok()) status = rig.list.FlushPending();
  if (status.ok()) status = rig.console.Flush();
  Check(!stop.went_on);
  if (!break_pending) Check(status.ok() == !stop.failed);
  return {rig.file.contents, rig.device.output, status, no_date};
}

// The run with a fault fails exactly when the fault is met, and leaves
// what had been written before it.
void CheckFault(const Layout& layout, const Files& files, const Outcome& whole) {
  const Fault fault = layout.fault;
  const Outcome outcome = ReadFiles(layout, files, layout.chunk, fault);
  bool met = false;
  switch (fault.at) {
    case FaultAt::kNone:
      return;
    case FaultAt::kConsole:
      met = whole.console.size() > fault.after;
      break;
    case FaultAt::kListFile:
      met = whole.list.size() > fault.after;
      break;
    case FaultAt::kDescriptionFile:
      // The reader reads up to a Ctrl-Z, else until a read returns nothing;
      // the fault of any file ends the run.
      for (const std::string& text : files) {
        met = met || fault.after <= std::min(text.find('\x1a'), text.size());
      }
      break;
  }
  Check(outcome.status.ok() == !met);
  if (outcome.status.ok()) {
    Check(outcome == whole);
  } else {
    Check(whole.list.starts_with(outcome.list) && whole.console.starts_with(outcome.console));
  }
}

void CheckList(const Layout& layout, const std::string& list) {
  if (layout.settings.DaysBack < 0) Check(list.empty());  // no entry is that close
  std::size_t start = 0;
  while (start < list.size()) {
    const std::size_t end = list.find("\r\n", start);
    Check(end != std::string::npos);
    const std::string_view line(list.data() + start, end + 2 - start);
    Check(line.find_first_of("\r\n") == line.size() - 2);
    const bool continuation = line.starts_with(kContinuationPrefix);
    Check(line.size() <= (continuation ? kLongestContinuationLine : kLongestEntryLine));
    start = end + 2;
  }
}

// On a terminal the program writes only its own line ends; every byte of
// the file is shown as a glyph (which glyph the comparison with the model
// tells).
void CheckTerminal(const std::string& console) {
  for (char c : console) {
    const auto u = static_cast<unsigned char>(c);
    Check(c == '\n' || (u >= 0x20 && u != 0x7F));
  }
}

// The files with every line end (CR LF, CR, LF) written as LF.
Files WithLineFeeds(const Files& files) {
  Files out;
  for (const std::string& text : files) {
    std::string file;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r') {
        file.push_back('\n');
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      } else {
        file.push_back(text[i]);
      }
    }
    out.push_back(std::move(file));
  }
  return out;
}

// The files each cut at its first Ctrl-Z.
Files CutAtCtrlZ(const Files& files) {
  Files out;
  for (const std::string& text : files) out.push_back(text.substr(0, text.find('\x1a')));
  return out;
}

}  // namespace
}  // namespace veldrix

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace veldrix;
  if (size < kHeaderSize) return 0;
  const Layout layout = ReadHeader(data);
  const std::string text(reinterpret_cast<const char*>(data) + kHeaderSize, size - kHeaderSize);

  const Files files = FilesOf(layout, text);

  const Outcome outcome = ReadFiles(layout, files, layout.chunk);
  Check(outcome.status.ok());
  CheckList(layout, outcome.list);
  if (layout.terminal) CheckTerminal(outcome.console);

  // The list and the console are the model's, the console on a terminal
  // glyph for glyph.
  const model::Output expected =
      model::ListRun(layout.columns, layout.clock, files, layout.terminal);
  Check(outcome.list == expected.list);
  Check(outcome.console == expected.console);
  Check(outcome.no_date == expected.no_date);
  if (layout.terminal) {
    // Redirected: the bytes as they stand.
    Layout redirected = layout;
    redirected.terminal = false;
    const Outcome plain = ReadFiles(redirected, files, layout.chunk);
    Check(plain.list == expected.list);
    Check(plain.console == model::ListRun(layout.columns, layout.clock, files).console);
  }

  if (layout.twice) {
    // The whole text twice over: the second file's entries meet the first's.
    const Files again = {text, text};
    const Outcome twice = ReadFiles(layout, again, layout.chunk);
    const model::Output expected_twice =
        model::ListRun(layout.columns, layout.clock, again, layout.terminal);
    Check(twice.list == expected_twice.list && twice.console == expected_twice.console &&
          twice.no_date == expected_twice.no_date);
  }
  if (layout.chunk != kWholeFile) Check(ReadFiles(layout, files, kWholeFile) == outcome);
  if (const Files lf = WithLineFeeds(files); lf != files) {
    Check(ReadFiles(layout, lf, layout.chunk) == outcome);
  }
  if (const Files cut = CutAtCtrlZ(files); cut != files) {
    Check(ReadFiles(layout, cut, layout.chunk) == outcome);
  }
  CheckFault(layout, files, outcome);
  if (layout.break_pending) {
    const Outcome stopped = ReadFiles(layout, files, layout.chunk, {}, true);
    const bool any_output = !outcome.console.empty();
    Check(stopped.status == (any_output ? Status::Break() : Status::Ok()));
    Check(stopped.console == (any_output ? "^C\n" : ""));
    Check(stopped.list.empty());
  }
  return 0;
}
