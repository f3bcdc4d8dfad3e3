// The veldrix program: hands its parameters and the real platform to Run.
#include <cstddef>
#include <span>

#include "app/driver.h"
#include "platform/env.h"

int main(int argc, char** argv) {
  veldrix::StartPlatform();
  const std::span<const char* const> arguments(
      argc > 1 ? argv + 1 : argv, argc > 1 ? static_cast<std::size_t>(argc - 1) : std::size_t{0});
  return veldrix::Run(arguments, veldrix::Env::Default());
}
