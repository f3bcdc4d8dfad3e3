// File-name patterns with ? and *, matched part by part (base and
// extension), ASCII letters without regard to case.
#pragma once

#include <string_view>

namespace veldrix {

/// True when `name` matches `pattern`. Both are split at their last dot
/// into base and extension; a pattern without a dot matches only names
/// without one, and "*.*" matches every name. A pattern holding '/' or
/// `separator` (the system's path separator) has a directory part and
/// matches no name.
bool MatchesMask(std::string_view name, std::string_view pattern, char separator);

}  // namespace veldrix
