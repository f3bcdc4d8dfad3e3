// Listings of directories on Windows: a folder opened by its path, and its
// entries opened relative to it.
#pragma once

#include <memory>
#include <string_view>

#include "base/status.h"
#include "platform/env.h"

namespace veldrix::windows {

/// Env::OpenDirectory: Path as given, read the usual way; what lies below
/// it is opened relative to the folders listed.
Status OpenListing(std::string_view path, std::unique_ptr<Directory>* out);

}  // namespace veldrix::windows
