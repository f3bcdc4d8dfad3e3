// Memory that runs out at each allocation of a whole run on the real
// platform: the program's own (Allocate) and the standard library's
// (operator new) alike. Every run ends either whole or with the stop for
// memory and its two lines; never an exception out of the run, never an
// abort.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "app/driver.h"
#include "platform/env.h"
#include "support/description_lines.h"
#include "support/failing_new.h"
#include "support/kept_output.h"
#include "support/scratch_dir.h"

namespace veldrix {
namespace {

using testing::FailAllocationsFrom;
using testing::KeptOutputEnv;
using testing::Line;
using testing::ScratchDir;

std::string Folder(char letter) { return std::string(200, letter); }

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(OutOfMemoryTest, EachAllocationOfARunThatFailsIsTheStopForMemory) {
  ASSERT_TRUE(StartPlatform().ok());
  ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  // A Path longer than a path kept in place (it is copied to the heap), a
  // subdirectory, and a description file in each.
  const std::string path = dir / (Folder('A') + "/" + Folder('B') + "/" + Folder('C'));
  ASSERT_TRUE(std::filesystem::create_directories(path + "/SUB"));
  WriteFile(path + "/FILES.BBS",
            Line("ONE.ZIP", "the first") + "\r\n" + Line("TWO.ZIP", "the second") + "\r\n");
  WriteFile(path + "/SUB/FILES.BBS", Line("THREE.ZIP", "below") + "\r\n");
  const std::string name = dir / "NEWFILES.BBS";
  const std::vector<std::string_view> parameters = {path,  "FILES.BBS", name,  "N1",
                                                    "S13", "D22",       "E32", "A32767"};
  KeptOutputEnv env(Env::Default());

  ASSERT_EQ(veldrix::Run(parameters, env), 0) << env.standard_error.view();
  const std::string whole = ReadFile(name);
  ASSERT_NE(whole.find("THREE.ZIP"), std::string::npos);

  const std::regex stop("veldrix: out of memory\nRuntime error 203 at 0000:00[0-3]0\\.\n");
  std::size_t stops = 0;
  std::size_t own = 0;
  for (std::size_t n = 0;; ++n) {
    ASSERT_LT(n, std::size_t{100000}) << "a run that never ends without a failed allocation";
    env.console.kept.Clear();
    env.standard_error.Clear();
    int code = 0;
    std::size_t made = 0;
    {
      const FailAllocationsFrom fail(n);
      code = veldrix::Run(parameters, env);
      made = FailAllocationsFrom::made();
      own += FailAllocationsFrom::refused_own();
    }
    const std::string standard_error(env.standard_error.view());
    if (made <= n) {
      // No allocation failed: the run is whole.
      EXPECT_EQ(code, 0) << standard_error;
      EXPECT_EQ(ReadFile(name), whole);
      break;
    }
    ASSERT_TRUE(code == err::kHeapOverflow || code == 0)
        << "allocation " << n << ": exit code " << code << ": " << standard_error;
    if (code == 0) continue;  // a failure the run could do without
    ++stops;
    EXPECT_TRUE(std::regex_match(standard_error, stop))
        << "allocation " << n << ": " << standard_error;
  }
  // Allocations of both kinds failed, each as its own run.
  EXPECT_GT(stops, std::size_t{10});
  EXPECT_GT(own, std::size_t{0});
}

}  // namespace
}  // namespace veldrix

#endif
