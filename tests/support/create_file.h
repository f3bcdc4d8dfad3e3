// A file made or emptied for a test whatever it holds, through the one
// create the program has: the test of what may be emptied accepts any
// first bytes.
#pragma once

#include <memory>
#include <string_view>

#include "platform/env.h"

namespace veldrix::testing {

inline bool AnyHead(std::string_view /*head*/) { return true; }

/// Env::CreateWritableFile of `path`, every existing file replaceable.
inline Status CreateAnyFile(Env& env, std::string_view path, std::unique_ptr<WritableFile>* out) {
  return env.CreateWritableFile(path, &AnyHead, out);
}

}  // namespace veldrix::testing
