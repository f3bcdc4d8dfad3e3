// veldrix-nightly-generator: hands its arguments and the real platform to
// the generator. systemd runs it at boot and on every daemon-reload. Its
// containers may throw when memory runs out: caught here, once for the
// run, as the stop for memory (base/memory.h).
#include <string_view>
#include <vector>

#include "app/driver.h"
#include "base/memory.h"
#include "nightly/generator.h"
#include "platform/env.h"
#include "platform/nightly_system.h"

int main(int argc, char** argv) {
  const veldrix::Status started = veldrix::StartNightly();
  veldrix::Env& env = veldrix::Env::Default();
  if (!started.ok()) return veldrix::Stop(started, env);
  int code = 0;
  const veldrix::Status ran = veldrix::CatchOutOfMemory([&] {
    std::vector<std::string_view> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    code = veldrix::nightly::RunGenerator(arguments, veldrix::DefaultNightlySystem(), env);
    return veldrix::Status::Ok();
  });
  return ran.ok() ? code : veldrix::Stop(ran, env);
}
