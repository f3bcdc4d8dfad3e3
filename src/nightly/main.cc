// veldrix-nightly: hands its arguments and the real platform to the runner.
#include <cstddef>
#include <string_view>
#include <vector>

#include "nightly/runner.h"
#include "platform/env.h"
#include "platform/nightly_system.h"

int main(int argc, char** argv) {
  veldrix::StartNightly();
  std::vector<std::string_view> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return veldrix::nightly::RunNightly(arguments, veldrix::DefaultNightlySystem(),
                                      veldrix::Env::Default());
}
