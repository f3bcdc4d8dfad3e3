#include "base/status.h"

#include <cstring>
#include <new>

#include "base/memory.h"

namespace veldrix {

// The path of a failure: its length, then its bytes, in one block.
struct Status::Path {
  std::size_t length;
  std::string_view view() const {
    return std::string_view(reinterpret_cast<const char*>(this + 1), length);
  }
};

Status::Path* Status::CopyOf(std::string_view path) {
  void* memory = nullptr;
  if (!Allocate(sizeof(Path) + path.size(), Op::kNone, &memory).ok()) return nullptr;
  auto* copy = ::new (memory) Path{path.size()};
  if (!path.empty()) std::memcpy(copy + 1, path.data(), path.size());
  return copy;
}

Status::Path* Status::CopyOf(const Path& path) { return CopyOf(path.view()); }

void Status::Free(Path* path) {
  path->~Path();
  Deallocate(path);
}

std::string_view Status::path() const {
  return path_ == nullptr ? std::string_view() : path_->view();
}

Status Status::At(std::string_view path) const& { return Status(*this).At(path); }

Status Status::At(std::string_view path) && {
  if (ok() || is_break() || op_ == Op::kConsole || path_ != nullptr) {
    return static_cast<Status&&>(*this);
  }
  path_ = CopyOf(path);
  return static_cast<Status&&>(*this);
}

}  // namespace veldrix
