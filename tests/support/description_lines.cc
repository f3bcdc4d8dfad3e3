/*
 * Joins padded fields into the lines tests feed to the reader and the lines they expect in the
 * list. The short overloads pass size "1" to the full ones.
 */
#include "support/description_lines.h"

#include "list/list_writer.h"

namespace veldrix::testing {
namespace {

std::string RightAligned(std::string_view text, std::size_t width) {
  std::string s(text);
  // Text already at or over the width comes back whole, never cut.
  if (s.size() < width) s.insert(0, width - s.size(), ' ');
  return s;
}

}  // namespace

std::string Pad(std::string_view text, std::size_t width) {
  std::string s(text);
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

std::string Line(std::string_view name, std::string_view size, std::string_view description,
                 std::string_view date) {
  // With an eight-character date, 12 + 9 + 8 + 2 = 31 characters precede the description.
  return Pad(name, 12) + RightAligned(size, 9) + std::string(date) + "  " +
         std::string(description);
}

std::string Line(std::string_view name, std::string_view description) {
  return Line(name, "1", description);
}

std::string Cont(std::string_view description) {
  return std::string(31, ' ') + std::string(description);
}

std::string Listed(std::string_view name, std::string_view size, std::string_view piece,
                   std::string_view date) {
  // Here 12 + 1 + 8 + 2 + 8 + 2 = 33 characters come before the piece.
  return Pad(name, 12) + " " + RightAligned(size, 8) + "  " + std::string(date) + "  " +
         std::string(piece);
}

std::string Listed(std::string_view name, std::string_view piece) {
  return Listed(name, "1", piece);
}

std::string Piece(std::string_view piece) {
  return std::string(kContinuationPrefix) + std::string(piece);
}

}  // namespace veldrix::testing
