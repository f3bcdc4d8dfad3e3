#include "scan/wildcard.h"

#include <cstddef>

namespace veldrix {
namespace {

struct Parts {
  std::string_view base;
  std::string_view extension;
  bool has_dot = false;
};

/// Splits at the last dot; a name without a dot has no extension.
Parts Split(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return Parts{name, {}, false};
  return Parts{name.substr(0, dot), name.substr(dot + 1), true};
}

constexpr char FoldCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

/// One part of a name against the same part of a pattern: `?` takes one
/// character, or nothing where the name's part has ended; `*` takes the rest
/// of the part, and what follows it in the pattern's part is ignored.
bool MatchPart(std::string_view name, std::string_view pattern) {
  std::size_t n = 0;
  for (const char p : pattern) {
    if (p == '*') return true;
    if (p == '?') {
      if (n < name.size()) ++n;
      continue;
    }
    if (n == name.size() || FoldCase(name[n]) != FoldCase(p)) return false;
    ++n;
  }
  return n == name.size();
}

}  // namespace

bool MatchesMask(std::string_view name, std::string_view pattern, char separator) {
  // A pattern with a directory part names no entry of the directory searched.
  // '/' separates directories on every system; elsewhere a backslash is an
  // ordinary character of a name.
  const char separators[] = {'/', separator};
  if (pattern.find_first_of(std::string_view(separators, 2)) != std::string_view::npos) {
    return false;
  }
  const Parts n = Split(name);
  const Parts p = Split(pattern);
  if (!p.has_dot && n.has_dot) return false;
  return MatchPart(n.base, p.base) && MatchPart(n.extension, p.extension);
}

}  // namespace veldrix
