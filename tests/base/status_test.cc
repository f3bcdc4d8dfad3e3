#include "base/status.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "support/failing_new.h"
#include "support/status_equal.h"

namespace veldrix {
namespace {

// A failure takes the first path it is given and keeps it through copies
// and moves; what is no failure of a file takes none.
TEST(StatusTest, ThePathOfAFailure) {
  std::string where = "/bbs/AREA/FILES.BBS";
  Status failed = Status::Error(err::kDeviceRead, Op::kRead, 5).At(where);
  where.assign("changed after");
  EXPECT_EQ(failed.path(), "/bbs/AREA/FILES.BBS");
  EXPECT_EQ(failed.At("/elsewhere").path(), "/bbs/AREA/FILES.BBS");
  Status copy = failed;
  Status moved = std::move(failed);
  EXPECT_EQ(copy.path(), "/bbs/AREA/FILES.BBS");
  EXPECT_EQ(moved.path(), "/bbs/AREA/FILES.BBS");
  copy = Status::Ok();
  EXPECT_EQ(moved.path(), "/bbs/AREA/FILES.BBS");
  EXPECT_EQ(moved.system_code(), 5);
  // The same failure, with or without a path.
  EXPECT_EQ(moved, Status::Error(err::kDeviceRead, Op::kRead));

  EXPECT_EQ(Status::Ok().At("/x").path(), "");
  EXPECT_EQ(Status::Break().At("/x").path(), "");
  EXPECT_EQ(Status::Error(err::kDeviceWrite, Op::kConsole).At("/x").path(), "");
  EXPECT_EQ(Status::Error(err::kFileNotFound, Op::kOpen).At("").path(), "");
}

// Each copy of a failure owns its path: it outlives the failure it was
// copied from, two copies share no memory (so copies on two threads touch
// nothing in common), and a copy that finds no memory for the path is the
// same failure without it.
TEST(StatusTest, ACopyOwnsItsPath) {
  auto failed = std::make_unique<Status>(
      Status::Error(err::kDeviceRead, Op::kRead, 5).At("/bbs/AREA/FILES.BBS"));
  Status copy = *failed;
  Status assigned;
  assigned = *failed;
  EXPECT_NE(copy.path().data(), failed->path().data());
  EXPECT_NE(assigned.path().data(), failed->path().data());
  failed.reset();
  EXPECT_EQ(copy.path(), "/bbs/AREA/FILES.BBS");
  EXPECT_EQ(assigned.path(), "/bbs/AREA/FILES.BBS");

  Status without_memory;
  {
    const testing::FailAllocationsFrom fail(0);
    without_memory = copy;
  }
  EXPECT_EQ(without_memory.path(), "");
  EXPECT_EQ(without_memory.number(), err::kDeviceRead);
  EXPECT_EQ(without_memory.op(), Op::kRead);
  EXPECT_EQ(without_memory.system_code(), 5);
  EXPECT_EQ(copy.path(), "/bbs/AREA/FILES.BBS");
}

TEST(StatusTest, Listing) {
  EXPECT_TRUE(Status::Error(err::kDeviceRead, Op::kRead).Listing().listing());
  EXPECT_FALSE(Status::Error(err::kDeviceRead, Op::kRead).listing());
  EXPECT_FALSE(Status::Ok().Listing().listing());
}

}  // namespace
}  // namespace veldrix
