/*
 * Wires the in-memory rig, putting either the fault wrappers or the bare console and file behind
 * the writer, and reads the console's output back.
 */
#include "support/list_rig.h"

namespace veldrix::testing {
namespace {

FakeClock ClockOf(const ListRigOptions& options) {
  FakeClock clock(options.date.year, options.date.month, options.date.day);
  clock.step = options.clock_step;
  return clock;
}

}  // namespace

// Members are built in the header's order, not this list's: `faults` and `break_flag` exist before
// `console`, both files before `list`. Moving a declaration can break that.
ListRig::ListRig(const ListRigOptions& options)
    : settings(options.settings),
      clock(ClockOf(options)),
      day_clock(clock),
      device(options.terminal),
      console(options.plain ? static_cast<ConsoleDevice&>(device) : faulty_device, break_flag),
      list(settings, options.today ? *options.today : day_clock.TodayNumber(), day_clock, console,
           options.list_file != nullptr ? *options.list_file
           : options.plain              ? static_cast<WritableFile&>(file)
                                        : faulty_file) {}

std::string ListRig::Trace() {
  if (!console.Flush().ok()) return "(the console failed) " + device.output;
  return device.output;
}

}  // namespace veldrix::testing
