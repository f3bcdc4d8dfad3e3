// A real directory for a test that needs the real platform, made in
// TMPDIR (/tmp when it is not set) and removed with everything in it at
// the end of the test.
//
// A death test of the "threadsafe" style runs its test body again in a
// child process, which ends inside EXPECT_EXIT without running any
// destructor. So the child makes its directories inside the parent's,
// which the parent made before and removes, with the child's, after: the
// parent names each of its directories in the environment, which the
// child inherits, by their order in the test body.
#pragma once

#ifndef _WIN32

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace veldrix::testing {

class ScratchDir {
 public:
  ScratchDir() {
    const std::string key = NextKey();
    std::string name;
    const char* parents = ::getenv(key.c_str());
    if (!GTEST_FLAG_GET(internal_run_death_test).empty() && parents != nullptr) {
      name = std::string(parents) + "/child-XXXXXX";
      owned_ = false;
    } else {
      const char* tmpdir = ::getenv("TMPDIR");
      name = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
      name += "/veldrix-test-XXXXXX";
    }
    if (::mkdtemp(name.data()) == nullptr) return;
    path_ = name;
    if (owned_) ::setenv(key.c_str(), path_.c_str(), 1);
  }
  ~ScratchDir() {
    if (path_.empty() || !owned_) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  /// False when the directory could not be made.
  bool ok() const { return !path_.empty(); }
  /// The path of `name` in the directory.
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }
  const std::string& path() const { return path_; }

 private:
  /// The environment variable that names the next directory of the test
  /// under way: its place among the test's directories.
  static std::string NextKey() {
    static std::string test;
    static int made = 0;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string current =
        info == nullptr ? std::string() : std::string(info->test_suite_name()) + "." + info->name();
    if (current != test) {
      test = current;
      made = 0;
    }
    return "VELDRIX_TEST_SCRATCH_" + std::to_string(made++);
  }

  std::string path_;
  bool owned_ = true;
};

}  // namespace veldrix::testing

#endif
