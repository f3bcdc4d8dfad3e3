/*
 * Replays one console write against a terminal that breaks after 0 bytes, then 1, and so on up to
 * one byte short of the whole text. The device, the faults and the console are built afresh in
 * each round, so no failure carries over into the next.
 */
#include "support/console_checks.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "support/fake_env.h"
#include "support/fault_env.h"
#include "support/status_equal.h"

namespace veldrix::testing {

void ExpectStopsAtEveryFailedWrite(std::string_view expected,
                                   const std::function<Status(Console&)>& write) {
  // For "abc" the limits are 0, 1 and 2; an empty text gives no rounds.
  for (std::size_t fail_after = 0; fail_after < expected.size(); ++fail_after) {
    SCOPED_TRACE(fail_after);
    // A terminal that fails once it holds `fail_after` bytes, and notes
    // whether anything is written after that.
    MemoryConsoleDevice memory_device(/*terminal=*/true);
    bool failed = false;
    bool written_after_failure = false;
    Faults faults;
    // This hook sees `failed` set only when a write follows the failing one, whose own hook sets
    // it.
    faults.Add(Fault::On(Call::kConsoleWrite).Doing([&] { written_after_failure |= failed; }));
    faults.Add(Fault::On(Call::kConsoleWrite)
                   .Failing(Status::Error(err::kDeviceWrite, Op::kConsole))
                   .AfterBytes(fail_after)
                   .Doing([&] { failed = true; }));
    FaultConsoleDevice device(memory_device, faults);
    ManualBreakFlag break_flag;
    Console console(device, break_flag);
    EXPECT_EQ(write(console), Status::Error(err::kDeviceWrite, Op::kConsole));
    EXPECT_FALSE(written_after_failure);
    EXPECT_EQ(memory_device.output, expected.substr(0, fail_after));
  }
}

}  // namespace veldrix::testing
