#include "base/status.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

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

TEST(StatusTest, Listing) {
  EXPECT_TRUE(Status::Error(err::kDeviceRead, Op::kRead).Listing().listing());
  EXPECT_FALSE(Status::Error(err::kDeviceRead, Op::kRead).listing());
  EXPECT_FALSE(Status::Ok().Listing().listing());
}

}  // namespace
}  // namespace veldrix
