// The world a list writer and a description reader run in, in memory: a
// fake clock, a console that keeps what it is sent, its Ctrl-Break flag and
// a list file, the console and the list behind the rig's faults.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/settings.h"
#include "console/console.h"
#include "dates/day_number.h"
#include "list/list_writer.h"
#include "support/description_lines.h"
#include "support/fake_env.h"
#include "support/fault_env.h"

namespace veldrix::testing {

struct ListRigOptions {
  Settings settings = kDefaults;
  /// The date of the clock; its time is noon.
  CivilDate date{1994, 5, 5};
  /// Seconds the clock moves on after every reading.
  int64_t clock_step = 0;
  /// The day number the list writer takes for today; the clock's unless set.
  std::optional<int32_t> today;
  bool terminal = false;
  /// The list written elsewhere than into `file` (a real file, say).
  WritableFile* list_file = nullptr;
  /// Without the fault wrappers in the way, for the benchmarks.
  bool plain = false;
};

struct ListRig {
  explicit ListRig(const ListRigOptions& options = {});

  /// What the console was sent, flushed first.
  std::string Trace();
  /// The memory list cut into lines.
  std::vector<std::string> ListLines() const { return SplitLines(file.contents, "\r\n"); }

  Settings settings;
  FakeClock clock;
  DayClock day_clock;
  MemoryConsoleDevice device;
  ManualBreakFlag break_flag;
  Faults faults;
  FaultConsoleDevice faulty_device{device, faults};
  Console console;
  MemoryWritableFile file;
  FaultWritableFile faulty_file{file, "", faults};
  ListWriter list;
};

}  // namespace veldrix::testing
