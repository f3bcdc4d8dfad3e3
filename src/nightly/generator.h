// veldrix-nightly-generator: the systemd generator that gives each nightly
// service the folder of its list to write and the user to run as, from
// its configuration, read by the runner's own reader.
//
//   veldrix-nightly-generator [-d FOLDER] NORMAL-DIR [EARLY-DIR LATE-DIR]
//
// For every configuration FOLDER/INSTANCE.conf (FOLDER is /etc/veldrix
// unless -d names another, an absolute path) it writes the drop-in
// NORMAL-DIR/veldrix-nightly@INSTANCE.service.d/50-veldrix-conf.conf:
//
//   [Unit]
//   SourcePath=/etc/veldrix/INSTANCE.conf
//   [Service]
//   ReadWritePaths="-FOLDER OF Name"     the only folder the service writes
//   User=USER                            when the configuration names one
//
// A configuration the reader refuses gets no drop-in, and so does an
// INSTANCE that is not letters, digits and : _ . - (at most 229 of them,
// so that the drop-in folder's name fits in 255 bytes). Messages go to
// the kernel log when called with three folders and it can be written,
// otherwise to standard error. Exit code 1 when a configuration was
// refused or a drop-in could not be written, 64 for a wrong command line.
#pragma once

#include <span>
#include <string_view>

#include "platform/env.h"
#include "platform/nightly_system.h"

namespace veldrix::nightly {

/// The drop-in text for the configuration at `conf_path` with the list's
/// folder `folder` and `user` (none: empty).
std::string DropIn(std::string_view conf_path, std::string_view folder, std::string_view user);

/// Runs the generator with `arguments` (without the program's name).
int RunGenerator(std::span<const std::string_view> arguments, NightlySystem& system, Env& env);

}  // namespace veldrix::nightly
