// The unit tests' main: GoogleTest with a watchdog (support/watchdog.h)
// around each case.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "support/watchdog.h"

namespace {

class WatchEachCase : public ::testing::EmptyTestEventListener {
 public:
  // The slowest case takes 0.2 s.
  WatchEachCase() : watchdog_(veldrix::testing::CaseSeconds(2)) {}
  void OnTestStart(const ::testing::TestInfo& info) override {
    watchdog_.Start(std::string(info.test_suite_name()) + "." + info.name());
  }
  void OnTestEnd(const ::testing::TestInfo& /*info*/) override { watchdog_.Stop(); }

 private:
  veldrix::testing::Watchdog watchdog_;
};

}  // namespace

int main(int argc, char** argv) {
  // A death test's child (the test program started again to run one
  // statement) has no watchdog of its own: its parent's watches the whole
  // case.
  const bool death_test_child = std::any_of(argv + 1, argv + argc, [](const char* arg) {
    return std::string_view(arg).starts_with("--gtest_internal_run_death_test");
  });
  ::testing::InitGoogleTest(&argc, argv);
  // The listeners own what is appended.
  if (!death_test_child) {
    ::testing::UnitTest::GetInstance()->listeners().Append(new WatchEachCase);
  }
  return RUN_ALL_TESTS();
}
