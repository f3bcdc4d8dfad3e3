// One description line cut into fields.
#pragma once

#include <cstdint>

#include "base/widths.h"
#include "text/bounded_text.h"

namespace veldrix {

struct FileEntry {
  BoundedText<kNameWidth> Name;  // trailing blanks kept
  int32_t Size = 0;
  BoundedText<kDateWidth> Date;
  Text255 Description;
};

}  // namespace veldrix
