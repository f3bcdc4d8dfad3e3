// Directory listings on POSIX: getdents64 on Linux, the C library's DIR
// elsewhere, and the directory objects of the walk.
#pragma once

#include <fcntl.h>

#include <memory>
#include <string_view>

#include "base/status.h"
#include "platform/env.h"

namespace veldrix::posix {

// The flags of every directory opened for a listing: as a directory only,
// and non-blocking.
constexpr int kListingFlags = O_RDONLY | O_DIRECTORY | O_NONBLOCK;

/// Env::OpenDirectory.
Status OpenListing(std::string_view path, std::unique_ptr<Directory>* out);

}  // namespace veldrix::posix
