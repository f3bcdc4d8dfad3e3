// The newest-files list: creating it and writing its header.
#pragma once

#include <memory>
#include <string_view>

#include "console/console.h"
#include "platform/env.h"
#include "text/status.h"

namespace veldrix {

inline constexpr std::string_view kListHeader[3] = {
    "  FileName     Size      Date    Description of File Contents",
    "============ ========  ========  ============================================",
    "@X0B This file was created using \"VELDRIX\" by Brelloq",
};

/// The line end of every line of the list, on every platform.
inline constexpr std::string_view kListLineEnd = "\r\n";

/// Traces "OpenBBSFile:" + name, creates (or empties) the list file, writes
/// the three header lines and traces "Done.(BBSFile)".
Status OpenBBSFile(std::string_view name, Env& env, Console& console,
                   std::unique_ptr<WritableFile>* bbs_file);

}  // namespace veldrix
