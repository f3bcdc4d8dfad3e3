// How the fake file system names a node, for the fake itself and for the
// fuzz model of a run over it: only '/' separates, runs of it are one, a
// path is taken from the root, and a trailing '/' names the same folder.
// It needs nothing of the program.
#pragma once

#include <string>
#include <string_view>

namespace veldrix::testing {

/// "/a//b/" -> "/a/b"; "" and "/" -> "/"; "a" -> "/a".
inline std::string FakePath(std::string_view path) {
  std::string out = "/";
  for (char c : path) {
    if (c == '/' && out.back() == '/') continue;
    out.push_back(c);
  }
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace veldrix::testing
