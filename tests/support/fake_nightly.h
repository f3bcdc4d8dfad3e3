// A file system in memory for the nightly runner's folder and publish
// steps: folders, files and links with owners and modes, and the exchange
// of two names (which a test may switch off, as file systems without it
// do, or precede with a change of its own, as another process would).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/nightly_system.h"

namespace veldrix::testing {

struct FakeNode {
  NodeInfo::Type type = NodeInfo::Type::kFile;
  uint32_t owner = 0;
  uint32_t group = 0;
  uint32_t mode = 0644;
  std::string data;  // a file's bytes, a link's target
  std::map<std::string, std::shared_ptr<FakeNode>, std::less<>> entries;
  uint64_t inode = 0;
};

class FakeNightlySystem final : public NightlySystem {
 public:
  FakeNightlySystem();

  /// Adds the folder `path` (absolute) and any missing above it, each
  /// root's with mode 0755; the last gets `owner` and `mode`.
  std::shared_ptr<FakeNode> AddFolder(std::string_view path, uint32_t owner = 0,
                                      uint32_t mode = 0755);
  std::shared_ptr<FakeNode> AddFile(std::string_view path, std::string_view data);
  void AddLink(std::string_view path, std::string_view target);
  /// The node at `path` (no link followed), null when there is none.
  std::shared_ptr<FakeNode> Find(std::string_view path);
  void Remove(std::string_view path);

  /// False: every exchange fails as on a file system without it.
  bool exchange_supported = true;
  /// Called once before the next exchange, as another process would act.
  std::function<void()> before_exchange;
  /// Called once before the next rename that replaces nothing.
  std::function<void()> before_rename;

  SysResult OpenRoot(std::unique_ptr<NightlyFolder>* out) override;
  SysResult CurrentPath(std::string* path) override {
    *path = "/";
    return SysResult::Ok();
  }
  uint32_t EffectiveUser() override { return 0; }
  std::string UserName(uint32_t id) override { return id == 0 ? "root" : std::to_string(id); }
  SysResult FindUser(std::string_view, NightlyUser*) override {
    return {SysResult::Kind::kMissing, 0};
  }
  SysResult BecomeUser(const NightlyUser&) override { return {SysResult::Kind::kOther, 0}; }
  SysResult ReadConfig(std::string_view, std::size_t, std::string*, bool*, bool*) override {
    return {SysResult::Kind::kMissing, 0};
  }
  uint32_t NewFileMode() override { return 0644; }
  std::string RandomName() override { return "abc123"; }
  std::string ErrorText(int code) override { return "error " + std::to_string(code); }
  int StopSignal() override { return 0; }
  std::string_view SignalName(int) override { return "?"; }
  SysResult MakeFolders(std::string_view path) override {
    AddFolder(path);
    return SysResult::Ok();
  }
  SysResult OpenKernelLog(std::unique_ptr<NightlyFile>*) override {
    return {SysResult::Kind::kMissing, 0};
  }
  void SetUmask(uint32_t) override {}

  uint64_t NextInode() { return ++inodes_; }

 private:
  std::shared_ptr<FakeNode> root_;
  uint64_t inodes_ = 1;
};

}  // namespace veldrix::testing
