// veldrix-nightly: hands its arguments and the real platform to the runner.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "nightly/program.h"
#include "nightly/runner.h"

#ifdef _WIN32
#include "platform/wtf8.h"

// The wide command line, so that a name in any script arrives whole; the
// runner holds it as UTF-8 (WTF-8), as every path is.
int wmain(int argc, wchar_t** argv) {
  return veldrix::nightly::RunProgram([&](veldrix::NightlySystem& system, veldrix::Env& env) {
    std::vector<std::string> utf8(argc > 1 ? static_cast<std::size_t>(argc - 1) : 0);
    for (int i = 1; i < argc; ++i) {
      veldrix::AppendWtf8(std::wstring_view(argv[i]), &utf8[static_cast<std::size_t>(i - 1)]);
    }
    const std::vector<std::string_view> arguments(utf8.begin(), utf8.end());
    return veldrix::nightly::RunNightly(arguments, system, env);
  });
}
#else
int main(int argc, char** argv) {
  return veldrix::nightly::RunProgram([&](veldrix::NightlySystem& system, veldrix::Env& env) {
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return veldrix::nightly::RunNightly(arguments, system, env);
  });
}
#endif
