// The folders of the runner: reached from the root down, one open folder
// at a time, each looked at on its descriptor, so that no name another
// user can change is ever written through; and the test of what stands at
// the list's name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/nightly_system.h"

namespace veldrix::nightly {

/// A folder on the way that breaks the rule for root.
struct Unsafe {
  bool found = false;
  /// The folder's path as resolved.
  std::string at;
  uint32_t owner = 0;
  uint32_t mode = 0;
};

/// Opens the folder `path` (absolute; its links resolved in folders
/// already opened) from the root down. With `root_rule` every folder on
/// the way must be root's and writable by no one else (group and others
/// count alike); above the last, a sticky folder others may write is
/// allowed. The first folder that breaks it goes into `*unsafe` and
/// nothing is opened. `*resolved` gets the path without links.
SysResult OpenFolderFromRoot(NightlySystem& system, std::string_view path, bool root_rule,
                             std::unique_ptr<NightlyFolder>* out, std::string* resolved,
                             Unsafe* unsafe);

/// What stands at a name beside the list.
enum class Standing : uint8_t { kNothing, kList, kOther };

/// The test of a file that is to be replaced, on the file itself: a list
/// is a regular file, empty or beginning with the list's first two header
/// lines. Anything else (a folder, a link, a FIFO, a text) is none.
Standing Look(NightlyFolder& folder, std::string_view name);

/// "drwxr-xr-x": a folder's mode as ls shows it.
std::string FolderModeText(uint32_t mode);

/// How a publish step ended.
enum class Published : uint8_t {
  kReplaced,  // the new list stands at the name, the old one is gone
  kNotAList,  // what stood there is no list: kept, the new one removed
  kFailed,    // nothing changed; the new list is still at its name
  kStuck,     // the exchange back failed: the sysop's file is at `temp`
};

/// Puts the file `temp` in place of `name` in `folder`, with no window
/// where it can replace anything but a list: the two are exchanged and
/// what came out is tested on its own descriptor; a list is removed,
/// anything else exchanged back. Where the file system cannot exchange,
/// the test comes before a rename. `*result` gets the failing call.
Published Publish(NightlyFolder& folder, std::string_view temp, std::string_view name,
                  SysResult* result, bool* exchanged);

}  // namespace veldrix::nightly
