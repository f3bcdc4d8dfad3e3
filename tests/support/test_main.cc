// The unit tests' main: GoogleTest with a watchdog (support/watchdog.h)
// around each case.
#include <gtest/gtest.h>

#include <string>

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
  ::testing::InitGoogleTest(&argc, argv);
  // The listeners own what is appended.
  ::testing::UnitTest::GetInstance()->listeners().Append(new WatchEachCase);
  return RUN_ALL_TESTS();
}
