// TakePiece returning the piece as a text, for checks and benchmarks that
// look at one piece at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "list/list_writer.h"
#include "text/bounded_text.h"

namespace veldrix {

inline Text255 TakePiece(Text255& text, uint8_t width) {
  char piece[kMaxTextLength];
  const std::size_t n = TakePiece(text, width, piece);
  return Text255(std::string_view(piece, n));
}

}  // namespace veldrix
