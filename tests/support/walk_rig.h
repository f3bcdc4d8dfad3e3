// The chain of a list run below the driver, wired once for the tests: the
// list writer hands its entries to the list; the description reader reads
// into the writer; the walker reads each description file it finds with
// the reader and tells its warnings through a Report on the walk's Env.
#pragma once

#include <string_view>

#include "base/settings.h"
#include "base/status.h"
#include "console/console.h"
#include "console/report.h"
#include "list/list_writer.h"
#include "platform/env.h"
#include "scan/description_reader.h"
#include "scan/walk.h"

namespace veldrix::testing {

class WalkRig {
 public:
  /// A walker over `env`, reading with `settings` into `list`, which
  /// writes to the list file `list_file`.
  WalkRig(Env& env, Console& console, const Settings& settings, ListWriter& list, FileId list_file)
      : reader_(settings, console, list),
        report_(env),
        walker_(env, console, reader_, report_, list_file) {}
  WalkRig(const WalkRig&) = delete;
  WalkRig& operator=(const WalkRig&) = delete;

  Status Walk(std::string_view path, std::string_view mask) { return walker_.WalkTree(path, mask); }

 private:
  DescriptionReader reader_;
  Report report_;
  TreeWalker walker_;
};

}  // namespace veldrix::testing
