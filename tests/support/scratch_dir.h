// A real directory under /tmp for a test that needs the real platform,
// removed with everything in it at the end of the test.
#pragma once

#ifndef _WIN32

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace veldrix::testing {

class ScratchDir {
 public:
  ScratchDir() {
    char name[] = "/tmp/veldrix-test-XXXXXX";
    if (::mkdtemp(name) != nullptr) path_ = name;
  }
  ~ScratchDir() {
    if (path_.empty()) return;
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
  std::string path_;
};

}  // namespace veldrix::testing

#endif
