// veldrix-nightly-generator: hands its arguments and the real platform to
// the generator. systemd runs it at boot and on every daemon-reload.
#include <string_view>
#include <vector>

#include "nightly/generator.h"
#include "platform/env.h"
#include "platform/nightly_system.h"

int main(int argc, char** argv) {
  veldrix::StartNightly();
  std::vector<std::string_view> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return veldrix::nightly::RunGenerator(arguments, veldrix::DefaultNightlySystem(),
                                        veldrix::Env::Default());
}
