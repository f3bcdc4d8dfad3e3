// veldrix-nightly-generator: hands its arguments and the real platform to
// the generator. systemd runs it at boot and on every daemon-reload.
#include <string_view>
#include <vector>

#include "nightly/generator.h"
#include "nightly/program.h"

int main(int argc, char** argv) {
  return veldrix::nightly::RunProgram([&](veldrix::NightlySystem& system, veldrix::Env& env) {
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return veldrix::nightly::RunGenerator(arguments, system, env);
  });
}
