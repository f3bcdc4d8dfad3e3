#include "platform/windows_listing.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/memory.h"
#include "platform/windows_calls.h"
#include "platform/windows_error.h"
#include "platform/windows_files.h"
#include "platform/wtf8.h"

namespace veldrix::windows {
namespace {

// The longest name of a directory entry, in UTF-16 units: what the file
// systems of Windows hold to, and the find calls' cFileName.
constexpr std::size_t kMaxNameUnits = 255;

constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A directory is opened to be listed and asked about; shared with every
// other use, so that it can still be renamed or removed while it is open.
constexpr ACCESS_MASK kListingAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

// Opens `name`, an entry of the directory open on `directory`, relative to
// that handle (NtCreateFile with a root directory): the name goes to the
// file system as it was listed, never through the rewriting Win32 gives a
// path read the usual way (a final dot or blank dropped, NUL.BBS, AUX or
// COM1.BBS taken for a device), and no path is built, so neither the
// length of a path nor a folder renamed above counts. Links are followed
// unless `options` says FILE_OPEN_REPARSE_POINT. The match is exact:
// where a folder tells case (WSL, Samba), FILES.BBS is not files.bbs.
Status OpenRelative(HANDLE directory, std::string_view name, ACCESS_MASK access, ULONG share,
                    ULONG options, Op op, UniqueHandle* out) {
  if (name.empty() || name.find('\0') != std::string_view::npos) {
    return WindowsError(win32::kFileNotFound, op);
  }
  wchar_t units[kMaxNameUnits + 2];  // room for a pair past the limit
  std::size_t length = 0;
  for (std::size_t i = 0; i < name.size();) {
    if (length > kMaxNameUnits) return WindowsError(win32::kFilenameExcedRange, op);
    length = static_cast<std::size_t>(PutUtf16(NextCodePoint(name, &i), units + length) - units);
  }
  if (length > kMaxNameUnits) return WindowsError(win32::kFilenameExcedRange, op);
  UNICODE_STRING relative;
  relative.Buffer = units;
  relative.Length = relative.MaximumLength = static_cast<USHORT>(length * sizeof(wchar_t));
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &relative, 0, directory, nullptr);
  IO_STATUS_BLOCK io;
  HANDLE handle = nullptr;
  const NTSTATUS status =
      ::NtCreateFile(&handle, access | SYNCHRONIZE, &attributes, &io, nullptr, 0, share, FILE_OPEN,
                     options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (status < 0) return WindowsError(::RtlNtStatusToDosError(status), op);
  out->reset(handle);
  return Status::Ok();
}

Status MakeDirectory(UniqueHandle* handle, std::unique_ptr<Directory>* out);

// A pass over a directory's entries, on the handle it was opened with:
// the file pass (Rewind) lists the same folder again, whatever its path
// names by then, and its entries are opened relative to it. What it holds
// is fixed: the handle, one buffer of the listing and the current name.
class WindowsDirectory final : public Directory, public AllocatedObject {
 public:
  WindowsDirectory(HANDLE handle, FileId id) noexcept : handle_(handle), id_(id) {}
  ~WindowsDirectory() override { ::CloseHandle(handle_); }
  WindowsDirectory(const WindowsDirectory&) = delete;
  WindowsDirectory& operator=(const WindowsDirectory&) = delete;

  FileId Id() const override { return id_; }

  Status Next(DirEntry* entry, bool* found) override {
    *found = false;
    for (;;) {
      has_entry_ = false;
      const FILE_ID_BOTH_DIR_INFO* record = nullptr;
      VX_RETURN_IF_ERROR(NextRecord(&record));
      if (record == nullptr) return Status::Ok();
      const std::size_t units = record->FileNameLength / sizeof(wchar_t);
      if (units > kMaxNameUnits) {
        return WindowsError(win32::kFilenameExcedRange, Op::kRead);
      }
      name_ = ToWtf8(std::wstring_view(record->FileName, units), name_bytes_, sizeof name_bytes_);
      if (name_.empty() || name_ == "." || name_ == "..") continue;
      has_entry_ = true;
      listed_id_ = static_cast<uint64_t>(record->FileId.QuadPart);
      entry_id_ = FileId{};
      entry_id_known_ = false;

      const DWORD listed = record->FileAttributes;
      DWORD kind = listed;
      link_ = (listed & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      bool unfollowed = false;
      if (link_) {
        // A link or junction: what it leads to decides, as on other systems.
        bool gone = false;
        VX_RETURN_IF_ERROR(FollowLink(&kind, &unfollowed, &gone));
        if (gone) continue;  // removed since it was listed
      }
      entry->name = name_;
      entry->attributes = 0;
      if ((listed & FILE_ATTRIBUTE_HIDDEN) != 0) entry->attributes |= attr::kHidden;
      if ((listed & FILE_ATTRIBUTE_SYSTEM) != 0) entry->attributes |= attr::kSystem;
      const bool directory = !unfollowed && (kind & FILE_ATTRIBUTE_DIRECTORY) != 0;
      if (directory) entry->attributes |= attr::kDirectory;
      entry->regular_file = !unfollowed && !directory && (kind & FILE_ATTRIBUTE_DEVICE) == 0;
      entry->unfollowed_link = unfollowed;
      entry->link = link_;
      *found = true;
      return Status::Ok();
    }
  }

  FileId EntryId() override {
    if (!has_entry_) return FileId{};
    if (!entry_id_known_) {
      UniqueHandle handle;
      BY_HANDLE_FILE_INFORMATION info;
      if (OpenRelative(handle_, name_, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN_FOR_BACKUP_INTENT,
                       Op::kOpen, &handle)
              .ok() &&
          ::GetFileInformationByHandle(handle.get(), &info)) {
        entry_id_ = IdOf(info);
      }
      entry_id_known_ = true;
    }
    return entry_id_;
  }

  bool EntryCouldBe(const FileId& id) override {
    if (!has_entry_) return false;
    if (entry_id_known_) return entry_id_ == id;
    // The listing names an entry's own file (its file reference number)
    // but not what a link leads to; where it gives none, EntryId tells.
    if (link_ || listed_id_ == 0) return true;
    return listed_id_ == id.inode;
  }

  Status Rewind() override {
    // The same open folder listed again from its start. A folder that
    // cannot be listed again is a stop (3): the file pass never lists
    // another folder, nor nothing for a listing that failed.
    has_entry_ = false;
    started_ = true;
    ended_ = false;
    const DWORD code = Fill(true);
    if (code == ERROR_SUCCESS) return Status::Ok();
    return Status::Error(err::kPathNotFound, Op::kRead, static_cast<int>(code));
  }

  Status OpenSubdirectory(std::string_view name, std::unique_ptr<Directory>* out) override {
    out->reset();
    UniqueHandle handle;
    VX_RETURN_IF_ERROR(OpenRelative(handle_, name, kListingAccess, kShareAll,
                                    FILE_DIRECTORY_FILE | FILE_OPEN_FOR_BACKUP_INTENT, Op::kOpen,
                                    &handle));
    return MakeDirectory(&handle, out);
  }

  Status OpenFile(std::string_view name, std::unique_ptr<SequentialFile>* out) override {
    out->reset();
    UniqueHandle handle;
    VX_RETURN_IF_ERROR(OpenRelative(handle_, name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY, Op::kOpen,
                                    &handle));
    // The listing does not tell a pipe or a device (what a FIFO of a
    // Linux share shows as) from a file: one that opens as no file of a
    // disk is passed over, as the search passes one over elsewhere.
    if (::GetFileType(handle.get()) != FILE_TYPE_DISK) return Status::Ok();
    return ReadableFile(&handle, out);
  }

  bool EntryGone(std::string_view name) override {
    UniqueHandle handle;
    const Status opened = OpenRelative(handle_, name, FILE_READ_ATTRIBUTES, kShareAll,
                                       FILE_OPEN_FOR_BACKUP_INTENT, Op::kOpen, &handle);
    if (!opened.ok()) return opened.system_code() == static_cast<int>(win32::kFileNotFound);
    BY_HANDLE_FILE_INFORMATION info;
    return ::GetFileInformationByHandle(handle.get(), &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }

 private:
  static constexpr std::size_t kNoRecord = ~std::size_t{0};
  // An entry with a name of kMaxNameUnits takes 104 + 510 bytes.
  static constexpr std::size_t kBufferSize = 2048;

  // True when the folder has been removed: delete pending, its name gone
  // once the last handle to it is closed. Its listing failing is then its
  // end, as for a folder removed on other systems.
  bool Removed() const {
    FILE_STANDARD_INFO info;
    return ::GetFileInformationByHandleEx(handle_, FileStandardInfo, &info, sizeof info) &&
           info.DeletePending;
  }

  // Reads the next entries of the listing into the buffer, from its start
  // when `restart`; ERROR_SUCCESS also at its end (ended_ set), the code
  // of the failure otherwise.
  DWORD Fill(bool restart) {
    next_ = kNoRecord;
    if (::GetFileInformationByHandleEx(
            handle_, restart ? FileIdBothDirectoryRestartInfo : FileIdBothDirectoryInfo, buffer_,
            sizeof buffer_)) {
      next_ = 0;
      return ERROR_SUCCESS;
    }
    const DWORD code = ::GetLastError();
    // A listing from its start that finds nothing: a folder without a
    // single entry (an empty drive's root has not even "." and "..").
    if (code == win32::kNoMoreFiles || (restart && code == win32::kFileNotFound) || Removed()) {
      ended_ = true;
      return ERROR_SUCCESS;
    }
    return code;
  }

  // The next record of the listing into `*record`, null at its end.
  Status NextRecord(const FILE_ID_BOTH_DIR_INFO** record) {
    *record = nullptr;
    if (ended_) return Status::Ok();
    if (next_ == kNoRecord) {
      const DWORD code = Fill(!started_);
      started_ = true;
      if (code == win32::kFileNotFound) {
        // A live folder whose listing says it has gone: a fault of the
        // file system, never a listing that ends early.
        return Status::Error(err::kDeviceRead, Op::kRead, static_cast<int>(code));
      }
      if (code != ERROR_SUCCESS) return WindowsError(code, Op::kRead);
      if (ended_) return Status::Ok();
    }
    const auto* current = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer_ + next_);
    next_ = current->NextEntryOffset == 0 ? kNoRecord : next_ + current->NextEntryOffset;
    *record = current;
    return Status::Ok();
  }

  // What the link just listed leads to: its attributes into `*kind` and
  // its identity kept, links followed. A target that is gone or refused
  // makes it an unfollowed link; `*gone` when the entry itself has been
  // removed since it was listed; any other failure stops the run, as a
  // failed listing does.
  Status FollowLink(DWORD* kind, bool* unfollowed, bool* gone) {
    UniqueHandle target;
    Status opened = OpenRelative(handle_, name_, FILE_READ_ATTRIBUTES, kShareAll,
                                 FILE_OPEN_FOR_BACKUP_INTENT, Op::kRead, &target);
    BY_HANDLE_FILE_INFORMATION info;
    if (opened.ok() && !::GetFileInformationByHandle(target.get(), &info)) {
      opened = LastError(Op::kRead);
    }
    if (opened.ok()) {
      *kind = info.dwFileAttributes;
      entry_id_ = IdOf(info);
      entry_id_known_ = true;
      return Status::Ok();
    }
    entry_id_known_ = true;  // none to be had
    const auto code = static_cast<DWORD>(opened.system_code());
    if (!WindowsLinkUnfollowed(code)) return opened;
    // The entry itself, not what it leads to.
    UniqueHandle own;
    const Status self =
        OpenRelative(handle_, name_, FILE_READ_ATTRIBUTES, kShareAll,
                     FILE_OPEN_FOR_BACKUP_INTENT | FILE_OPEN_REPARSE_POINT, Op::kRead, &own);
    *gone = self.system_code() == static_cast<int>(win32::kFileNotFound);
    *unfollowed = !*gone;
    return Status::Ok();
  }

  HANDLE handle_;
  FileId id_;
  bool started_ = false;          // the listing has been read from its start
  bool ended_ = false;            // the listing has no more entries
  std::size_t next_ = kNoRecord;  // offset of the next record in buffer_
  bool has_entry_ = false;
  bool link_ = false;            // the entry is a reparse point
  uint64_t listed_id_ = 0;       // the entry's file reference number, as listed
  FileId entry_id_;              // the entry's identity, links followed
  bool entry_id_known_ = false;  // entry_id_ has been looked up
  std::string_view name_;        // the entry's name as UTF-8 (WTF-8), in name_bytes_
  alignas(FILE_ID_BOTH_DIR_INFO) unsigned char buffer_[kBufferSize];
  char name_bytes_[kMaxNameUnits * 3];
};

// Takes over `*handle`, a directory open for its listing.
Status MakeDirectory(UniqueHandle* handle, std::unique_ptr<Directory>* out) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle->get(), &info)) return LastError(Op::kOpen);
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return Status::Error(err::kPathNotFound, Op::kOpen, ERROR_DIRECTORY);
  }
  WindowsDirectory* directory = nullptr;
  VX_RETURN_IF_ERROR(Make(Op::kOpen, &directory, handle->get(), IdOf(info)));
  handle->release();
  out->reset(directory);
  return Status::Ok();
}

Status OpenByPath(std::string_view path, std::unique_ptr<Directory>* out) {
  out->reset();
  if (path.empty()) return Status::Error(err::kPathNotFound, Op::kOpen);
  std::wstring wide;
  VX_RETURN_IF_ERROR(SystemPath(path, kFileLimit, Op::kOpen, &wide));
  UniqueHandle handle(::CreateFileW(wide.c_str(), kListingAccess, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.valid()) {
    const DWORD code = ::GetLastError();
    // A file that may not be read is no directory all the same.
    if (code == win32::kAccessDenied) {
      const UniqueHandle query(OpenForQuery(wide.c_str()));
      BY_HANDLE_FILE_INFORMATION info;
      if (query.valid() && ::GetFileInformationByHandle(query.get(), &info) &&
          (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return Status::Error(err::kPathNotFound, Op::kOpen, ERROR_DIRECTORY);
      }
    }
    return WindowsError(code, Op::kOpen);
  }
  return MakeDirectory(&handle, out);
}

}  // namespace

Status OpenListing(std::string_view path, std::unique_ptr<Directory>* out) {
  return OpenByPath(path, out).At(path);
}

}  // namespace veldrix::windows
