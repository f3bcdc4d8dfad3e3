// Names of directory entries as the directory calls return them; private
// to the platform files.
#pragma once

#include <string_view>

namespace veldrix {

/// True for "." and "..", the names of a directory itself and of its parent.
constexpr bool IsSelfOrParent(std::string_view name) { return name == "." || name == ".."; }

}  // namespace veldrix
