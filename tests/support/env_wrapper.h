// Fault injection around any platform, the real one or the fake: each
// wrapper forwards every call to its target, and a test overrides exactly
// the call that should fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/env.h"

namespace veldrix::testing {

// The target is held by reference and not owned, so it must outlive the wrapper. Objects the
// target hands out come back as they are: to make a call on a directory fail, override
// OpenDirectory and put a DirectoryWrapper around the result.
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env& target) : target_(target) {}
  Env& target() const { return target_; }

  char PathSeparator() const override { return target_.PathSeparator(); }
  ConsoleDevice& StandardOutput() override { return target_.StandardOutput(); }
  void WriteStandardError(std::string_view text) override { target_.WriteStandardError(text); }
  int64_t Now() override { return target_.Now(); }
  CivilDate LocalDate(int64_t time, int64_t* next_day) override {
    return target_.LocalDate(time, next_day);
  }
  const BreakFlag& CtrlBreak() const override { return target_.CtrlBreak(); }
  Status CreateWritableFile(std::string_view path, Replaceable* replaceable,
                            std::unique_ptr<WritableFile>* out) override {
    return target_.CreateWritableFile(path, replaceable, out);
  }
  std::string_view ErrorText(int code, char* buffer, std::size_t size) override {
    return target_.ErrorText(code, buffer, size);
  }
  Status OpenDirectory(std::string_view path, std::unique_ptr<Directory>* out) override {
    return target_.OpenDirectory(path, out);
  }

 private:
  Env& target_;
};

// Owns its target and calls through it unchecked, so it must be built from an opened directory,
// not from a null pointer.
class DirectoryWrapper : public Directory {
 public:
  explicit DirectoryWrapper(std::unique_ptr<Directory> target) : target_(std::move(target)) {}
  FileId Id() const override { return target_->Id(); }
  Status Next(DirEntry* entry, bool* found) override { return target_->Next(entry, found); }
  FileId EntryId() override { return target_->EntryId(); }
  // The base class has an answer of its own for directories that don't override this. Without the
  // forward, that answer would hide the target's.
  bool EntryCouldBe(const FileId& id) override { return target_->EntryCouldBe(id); }
  Status Rewind() override { return target_->Rewind(); }
  // The subdirectory arrives unwrapped. A fault meant for deeper levels needs an override that
  // wraps this result again.
  Status OpenSubdirectory(std::string_view name, std::unique_ptr<Directory>* out) override {
    return target_->OpenSubdirectory(name, out);
  }
  // The file too is the target's own; a read fault needs a file wrapper put around it here.
  Status OpenFile(std::string_view name, std::unique_ptr<SequentialFile>* out) override {
    return target_->OpenFile(name, out);
  }
  bool EntryGone(std::string_view name) override { return target_->EntryGone(name); }

 private:
  std::unique_ptr<Directory> target_;
};

}  // namespace veldrix::testing
