// File-name patterns with ? and *, matched part by part (base and
// extension), ASCII letters without regard to case.
#pragma once

#include <string_view>

namespace veldrix {

/// True when `name` matches `pattern`. Both are split at their last dot
/// into base and extension; a pattern without a dot matches only names
/// without one, and "*.*" matches every name.
bool MatchesMask(std::string_view name, std::string_view pattern);

}  // namespace veldrix
