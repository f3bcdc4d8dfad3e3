// veldrix-nightly: hands its arguments and the real platform to the runner.
// The runner's containers may throw when memory runs out: caught here, once
// for the run, as the stop for memory (base/memory.h).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/driver.h"
#include "base/memory.h"
#include "nightly/runner.h"
#include "platform/env.h"
#include "platform/nightly_system.h"

#ifdef _WIN32
#include "platform/wtf8.h"

// The wide command line, so that a name in any script arrives whole; the
// runner holds it as UTF-8 (WTF-8), as every path is.
int wmain(int argc, wchar_t** argv) {
  const veldrix::Status started = veldrix::StartNightly();
  veldrix::Env& env = veldrix::Env::Default();
  if (!started.ok()) return veldrix::Stop(started, env);
  int code = 0;
  const veldrix::Status ran = veldrix::CatchOutOfMemory([&] {
    std::vector<std::string> utf8(argc > 1 ? static_cast<std::size_t>(argc - 1) : 0);
    for (int i = 1; i < argc; ++i) {
      veldrix::AppendWtf8(std::wstring_view(argv[i]), &utf8[static_cast<std::size_t>(i - 1)]);
    }
    const std::vector<std::string_view> arguments(utf8.begin(), utf8.end());
    code = veldrix::nightly::RunNightly(arguments, veldrix::DefaultNightlySystem(), env);
    return veldrix::Status::Ok();
  });
  return ran.ok() ? code : veldrix::Stop(ran, env);
}
#else
int main(int argc, char** argv) {
  const veldrix::Status started = veldrix::StartNightly();
  veldrix::Env& env = veldrix::Env::Default();
  if (!started.ok()) return veldrix::Stop(started, env);
  int code = 0;
  const veldrix::Status ran = veldrix::CatchOutOfMemory([&] {
    std::vector<std::string_view> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    code = veldrix::nightly::RunNightly(arguments, veldrix::DefaultNightlySystem(), env);
    return veldrix::Status::Ok();
  });
  return ran.ok() ? code : veldrix::Stop(ran, env);
}
#endif
