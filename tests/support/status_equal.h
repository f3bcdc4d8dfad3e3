// Status values compared in tests: the same failure is the same error
// number and the same kind of operation, whatever the path and the
// system's own code. The program itself never compares two.
#pragma once

#include "base/status.h"

namespace veldrix {

inline bool operator==(const Status& a, const Status& b) {
  return a.number() == b.number() && a.op() == b.op();
}

}  // namespace veldrix
