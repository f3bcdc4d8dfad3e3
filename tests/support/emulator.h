// Tests under an emulator: a build for another processor runs its tests
// under qemu-user (the emulator of its toolchain file), and CTest tells
// them so through VELDRIX_TEST_EMULATOR. A case that needs what qemu-user
// does not do says so there and runs as before on the machine itself.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

namespace veldrix::testing {

/// The name of the emulator the tests run under, or nullptr on the machine
/// itself.
inline const char* Emulator() {
  const char* name = std::getenv("VELDRIX_TEST_EMULATOR");
  return name != nullptr && *name != '\0' ? name : nullptr;
}

/// Death tests whose child starts from a clean state. The "threadsafe"
/// style starts the test program again for the child; the emulator cannot
/// (the host does not run the target's programs, exec fails), so under it
/// the child is a fork of the test ("fast"). CTest runs every case in a
/// process of its own, so the fork starts from the same state.
inline void UseCleanDeathTests() {
  GTEST_FLAG_SET(death_test_style, Emulator() != nullptr ? "fast" : "threadsafe");
}

}  // namespace veldrix::testing
