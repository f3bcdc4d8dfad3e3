// The fixed screens: the banner of every run, the usage screen and the
// version.
#pragma once

#include "base/status.h"
#include "console/console.h"

namespace veldrix {

/// Clears the screen and shows the banner; leaves colour 7.
Status ShowBanner(Console& console);
/// Shows the usage screen under the banner; leaves colour 7.
Status ShowUsage(Console& console);
/// Shows the name, version and licence, with no banner and no colour.
Status ShowVersion(Console& console);

}  // namespace veldrix
