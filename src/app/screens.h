// The two fixed screens: the banner of every run and the usage screen.
#pragma once

#include "platform/console.h"
#include "platform/status.h"

namespace veldrix {

/// Clears the screen and shows the banner; leaves colour 7.
Status ShowBanner(Console& console);
/// Shows the usage screen under the banner; leaves colour 7.
Status ShowUsage(Console& console);

}  // namespace veldrix
