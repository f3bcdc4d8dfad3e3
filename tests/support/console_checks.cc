#include "support/console_checks.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "support/fake_env.h"

namespace veldrix::testing {

void ExpectStopsAtEveryFailedWrite(std::string_view expected,
                                   const std::function<Status(Console&)>& write) {
  for (std::size_t fail_after = 0; fail_after < expected.size(); ++fail_after) {
    SCOPED_TRACE(fail_after);
    StoppingDevice device;
    device.fail_after = fail_after;
    device.fail_number = err::kDeviceWrite;
    ManualBreakFlag break_flag;
    Console console(device, break_flag);
    EXPECT_EQ(write(console), Status::Error(err::kDeviceWrite, Op::kConsole));
    EXPECT_FALSE(device.written_after_failure);
    EXPECT_EQ(device.output, expected.substr(0, fail_after));
  }
}

}  // namespace veldrix::testing
