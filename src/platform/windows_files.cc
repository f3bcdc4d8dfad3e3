#include "platform/windows_files.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/memory.h"
#include "platform/buffered_file.h"
#include "platform/windows_error.h"

namespace veldrix::windows {
namespace {

using WindowsWritableFile = BufferedWritableFile<WindowsFile>;

// Opens the file at `wide` for writing, made when it does not exist, and
// empties it only when it may be replaced: an existing file that is empty
// or whose first bytes `replaceable` accepts. Any other file on a disk is
// left as it was (error 80); devices are opened as they are. What is
// tested is what is emptied: one handle does both.
Status OpenForReplacing(const std::wstring& wide, Replaceable* replaceable, UniqueHandle* out) {
  UniqueHandle handle(::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid()) return LastError(Op::kCreate);
  // Whether the file is empty is told by a read, not by its reported
  // size: some file systems report 0 for a file with data.
  if (::GetFileType(handle.get()) == FILE_TYPE_DISK) {
    char head[kReplaceableHead];
    DWORD got = 0;
    DWORD total = 0;
    while (total < sizeof head &&
           ::ReadFile(handle.get(), head + total, static_cast<DWORD>(sizeof head - total), &got,
                      nullptr) &&
           got > 0) {
      total += got;
    }
    if (total > 0 && !replaceable(std::string_view(head, total))) {
      return Status::Error(err::kFileExists, Op::kCreate, static_cast<int>(ERROR_FILE_EXISTS));
    }
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(handle.get(), start, nullptr, FILE_BEGIN) ||
        !::SetEndOfFile(handle.get())) {
      return LastError(Op::kCreate);
    }
  }
  out->reset(handle.release());
  return Status::Ok();
}

// A description file, read up to the size it had when it was opened: what
// is appended while it is read (the trace piped into the tree) is not read.
// A file that shrinks ends where its data ends.
class WindowsSequentialFile final : public SequentialFile, public AllocatedObject {
 public:
  WindowsSequentialFile(HANDLE handle, FileId id, uint64_t size) noexcept
      : handle_(handle), id_(id), left_(size), opened_(VersionOf(handle)) {}
  ~WindowsSequentialFile() override {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  WindowsSequentialFile(const WindowsSequentialFile&) = delete;
  WindowsSequentialFile& operator=(const WindowsSequentialFile&) = delete;

  Status Read(char* buffer, std::size_t n, std::size_t* got) override {
    *got = 0;
    if (n == 0) return Status::Ok();
    constexpr std::size_t kMaxChunk = std::size_t{1} << 30;
    std::size_t chunk = n < kMaxChunk ? n : kMaxChunk;
    if (left_ < chunk) chunk = static_cast<std::size_t>(left_);
    // Once the size at the open is read, one read more tells whether the
    // file holds more: it grew, or its file system reported a size short
    // of its data. What it finds is not handed on; the file counts as
    // changed.
    const bool past_size = chunk == 0;
    if (past_size && ended_) return Status::Ok();
    if (past_size) chunk = 1;
    DWORD read = 0;
    if (!::ReadFile(handle_, buffer, static_cast<DWORD>(chunk), &read, nullptr)) {
      const DWORD code = ::GetLastError();
      if (code == win32::kHandleEof) {
        ended_ = true;
        return Status::Ok();
      }
      return WindowsError(code, Op::kRead);
    }
    if (read == 0) ended_ = true;
    if (past_size) {
      ended_ = true;
      beyond_size_ = read > 0;
      return Status::Ok();
    }
    left_ = read == 0 ? 0 : left_ - read;
    *got = read;
    return Status::Ok();
  }
  Status Close() override {
    if (handle_ == INVALID_HANDLE_VALUE) return Status::Ok();
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    if (!::CloseHandle(handle)) return LastError(Op::kClose);
    return Status::Ok();
  }
  FileId Id() const override { return id_; }
  Status Changed(bool* changed) override {
    *changed = beyond_size_;
    if (handle_ == INVALID_HANDLE_VALUE || !opened_.known || beyond_size_) return Status::Ok();
    const Version now = VersionOf(handle_);
    if (!now.known) return LastError(Op::kRead);
    *changed = !(now == opened_);
    return Status::Ok();
  }

 private:
  // What tells a file rewritten: its size and last write time.
  struct Version {
    bool known = false;
    uint64_t size = 0;
    uint64_t written = 0;
    friend bool operator==(const Version&, const Version&) = default;
  };
  static Version VersionOf(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle, &info)) return Version{};
    return Version{
        true, (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
        (uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime};
  }

  HANDLE handle_;
  FileId id_;
  uint64_t left_;             // bytes of the size at the open not yet read
  bool ended_ = false;        // the read past the size is made, or the data ended
  bool beyond_size_ = false;  // that read found more than the size at the open
  Version opened_;
};

}  // namespace

// Takes over `*handle`, a file open for reading, as a description file.
// Only a file on a disk is read: not a device (CON, NUL, AUX) nor a pipe.
Status ReadableFile(UniqueHandle* handle, std::unique_ptr<SequentialFile>* out) {
  if (::GetFileType(handle->get()) != FILE_TYPE_DISK) {
    return Status::Error(err::kAccessDenied, Op::kOpen);
  }
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(handle->get(), &size)) return LastError(Op::kOpen);
  WindowsSequentialFile* file = nullptr;
  VX_RETURN_IF_ERROR(Make(Op::kOpen, &file, handle->get(), IdOf(handle->get()),
                          static_cast<uint64_t>(size.QuadPart)));
  handle->release();
  out->reset(file);
  return Status::Ok();
}

Status CreateWritable(std::string_view path, Replaceable* replaceable,
                      std::unique_ptr<WritableFile>* out) {
  std::wstring wide;
  VX_RETURN_IF_ERROR(SystemPath(path, kFileLimit, Op::kCreate, &wide).At(path));
  UniqueHandle handle;
  VX_RETURN_IF_ERROR(OpenForReplacing(wide, replaceable, &handle).At(path));
  VX_RETURN_IF_ERROR(WindowsWritableFile::New(handle.get(), IdOf(handle.get()), path, out));
  handle.release();
  return Status::Ok();
}

}  // namespace veldrix::windows
