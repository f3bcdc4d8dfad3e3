// The newest-files list: creating it and writing its header.
#pragma once

#include <memory>
#include <string_view>

#include "base/status.h"
#include "console/console.h"
#include "platform/env.h"

namespace veldrix {

inline constexpr std::string_view kListHeader[3] = {
    "  FileName     Size      Date    Description of File Contents",
    "============ ========  ========  ============================================",
    "@X0B This file was created using \"VELDRIX\" by Brelloq",
};

/// The line end of every line of the list, on every platform.
inline constexpr std::string_view kListLineEnd = "\r\n";

/// True when `head`, the first bytes of a file (all of them when it is
/// shorter than kReplaceableHead), begins as a list: its first two lines,
/// their line ends as in a description file (a carriage return, a line
/// feed, or both), are the list's first two header lines. The second may
/// end the file, or be ended by a Ctrl-Z.
bool IsListHead(std::string_view head);

/// Traces "OpenBBSFile:" + name, creates (or empties) the list file, writes
/// the three header lines and traces "Done.(BBSFile)". An existing file is
/// emptied only when it is empty or a list (IsListHead); any other is left
/// untouched, error 80.
Status OpenBBSFile(std::string_view name, Env& env, Console& console,
                   std::unique_ptr<WritableFile>* list_file);

/// As OpenBBSFile, for a list file the caller made and opened: traces
/// "OpenBBSFile:" + name, writes the three header lines into `list_file`
/// and traces "Done.(BBSFile)".
Status StartOpenedList(std::string_view name, Console& console, WritableFile& list_file);

}  // namespace veldrix
