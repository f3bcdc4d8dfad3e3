// The list file of both systems: a block buffer in front of the system's
// whole writes, and the file's path, named in what its failures tell.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "base/memory.h"
#include "base/status.h"
#include "base/write_buffer.h"
#include "platform/env.h"

namespace veldrix {

/// `System` gives the handle and its calls:
///   using Handle;                     the open file
///   static const Handle kClosed;      a handle that is none
///   static Status WriteAll(Handle, std::string_view);
///   static Status Close(Handle, std::string_view path, const FileId& id);
///                                     closes, and tells a failure, and a
///                                     file whose path no longer leads to it
///   static void Discard(Handle);      closes, failures ignored
template <typename System>
class BufferedWritableFile final : public WritableFile, public AllocatedObject {
 public:
  using Handle = typename System::Handle;

  /// A file over `handle`, which it takes over, into `*out`; the stop for
  /// memory when there is none for it (the handle then stays the
  /// caller's). The copy of `path` is part of the object's own memory.
  static Status New(Handle handle, FileId id, std::string_view path,
                    std::unique_ptr<WritableFile>* out) {
    void* memory = nullptr;
    VX_RETURN_IF_ERROR(Allocate(sizeof(BufferedWritableFile) + path.size(), Op::kCreate, &memory));
    auto* file = ::new (memory) BufferedWritableFile(handle, id, path.size());
    if (!path.empty()) std::memcpy(file->path_bytes(), path.data(), path.size());
    out->reset(file);
    return Status::Ok();
  }
  ~BufferedWritableFile() override {
    if (handle_ == System::kClosed) return;
    (void)Flush();  // what was written before a stop stays in the file
    System::Discard(handle_);
  }
  BufferedWritableFile(const BufferedWritableFile&) = delete;
  BufferedWritableFile& operator=(const BufferedWritableFile&) = delete;

  Status Append(std::string_view data) override {
    return buffer_.Append(data, [this](std::string_view out) { return WriteOut(out); });
  }
  Status Close() override {
    if (handle_ == System::kClosed) return Status::Ok();
    Status flushed = Flush();
    const Handle handle = handle_;
    handle_ = System::kClosed;
    Status closed = System::Close(handle, path(), id_);
    if (!flushed.ok()) return flushed;
    if (!closed.ok()) return std::move(closed).At(path()).About(Subject::kListFile);
    return Status::Ok();
  }
  FileId Id() const override { return id_; }

 private:
  BufferedWritableFile(Handle handle, FileId id, std::size_t path_length)
      : handle_(handle), id_(id), path_length_(path_length) {}
  char* path_bytes() { return reinterpret_cast<char*>(this + 1); }
  std::string_view path() { return std::string_view(path_bytes(), path_length_); }
  Status Flush() {
    return buffer_.Flush([this](std::string_view out) { return WriteOut(out); });
  }
  Status WriteOut(std::string_view data) {
    if (handle_ == System::kClosed) return Status::Ok();
    Status written = System::WriteAll(handle_, data);
    if (!written.ok()) return std::move(written).At(path()).About(Subject::kListFile);
    return written;
  }

  Handle handle_;
  FileId id_;
  std::size_t path_length_;
  WriteBuffer buffer_;
};

}  // namespace veldrix
