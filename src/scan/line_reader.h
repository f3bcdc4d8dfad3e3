// Reading a description file line by line: empty, continuation, entry,
// comment and faulty lines, each entry and continuation handed to the list.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/settings.h"
#include "list/file_entry.h"
#include "list/list_writer.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/status.h"
#include "text/bounded_text.h"

namespace veldrix {

/// Only the first 80 characters of a description line count.
inline constexpr int kLineCapacity = 80;
using LineText = BoundedText<kLineCapacity>;

/// Cuts `line` at the columns of `settings`; `*failed` tells that the size
/// field is no number.
FileEntry SplitFields(const LineText& line, const Settings& settings, bool* failed);

/// Reads description files; holds one read buffer for all of them.
class DescriptionReader {
 public:
  DescriptionReader(const Settings& settings, Console& console, ListWriter& list);
  DescriptionReader(const DescriptionReader&) = delete;
  DescriptionReader& operator=(const DescriptionReader&) = delete;

  /// Reads `cd_file` from its start to its end (data end or Ctrl-Z).
  Status ReadCDFile(SequentialFile& cd_file);

 private:
  const Settings& settings_;
  Console& console_;
  ListWriter& list_;
  static constexpr std::size_t kBufferSize = 1 << 16;
  char buffer_[kBufferSize];
};

}  // namespace veldrix
