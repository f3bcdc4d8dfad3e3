// One description line cut into fields.
#pragma once

#include <cstdint>

#include "text/bounded_text.h"

namespace veldrix {

struct FileEntry {
  BoundedText<12> Name;  // trailing blanks kept
  int32_t Size = 0;
  BoundedText<8> Date;
  Text255 Description;
};

}  // namespace veldrix
