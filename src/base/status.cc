#include "base/status.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace veldrix {

// The path of a failure, kept once for all the copies of its Status. From
// malloc, which tells a failure by a null pointer: a failure is reported
// also when memory has run out, then without its path.
struct Status::Path {
  std::size_t references;
  std::size_t length;
  // The path's bytes follow.
  char* bytes() { return reinterpret_cast<char*>(this + 1); }
};

void Status::Retain(Path* path) { ++path->references; }

void Status::Release(Path* path) {
  if (--path->references == 0) {
    path->~Path();
    std::free(path);
  }
}

std::string_view Status::path() const {
  return path_ == nullptr ? std::string_view() : std::string_view(path_->bytes(), path_->length);
}

Status Status::At(std::string_view path) const& { return Status(*this).At(path); }

Status Status::At(std::string_view path) && {
  if (ok() || is_break() || op_ == Op::kConsole || path_ != nullptr) {
    return static_cast<Status&&>(*this);
  }
  void* memory = std::malloc(sizeof(Path) + path.size());
  if (memory != nullptr) {
    path_ = new (memory) Path{1, path.size()};
    if (!path.empty()) std::memcpy(path_->bytes(), path.data(), path.size());
  }
  return static_cast<Status&&>(*this);
}

}  // namespace veldrix
