// The veldrix program: hands its parameters and the real platform to Run.
#include <cstddef>
#include <span>

#include "app/driver.h"
#include "platform/env.h"

#ifdef _WIN32
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wtf8.h"

// On Windows the parameters come from the wide command line (wmain; MinGW
// links with -municode), so a name in any script reaches the program
// whole; inside it they are UTF-8 (WTF-8), as every path is.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> utf8;
  std::vector<std::string_view> parameters;
  try {
    utf8.resize(argc > 1 ? static_cast<std::size_t>(argc - 1) : 0);
    for (int i = 1; i < argc; ++i) {
      veldrix::AppendWtf8(std::wstring_view(argv[i]), &utf8[static_cast<std::size_t>(i - 1)]);
    }
    parameters.assign(utf8.begin(), utf8.end());
  } catch (const std::bad_alloc&) {
    // No memory even for the parameters: the stop for memory, as any
    // later lack of it.
    char line[veldrix::kRuntimeErrorLineSize];
    const std::string_view message = veldrix::RuntimeErrorLine(
        veldrix::Status::Error(veldrix::err::kHeapOverflow, veldrix::Op::kNone), line);
    std::fwrite(veldrix::kOutOfMemoryLine.data(), 1, veldrix::kOutOfMemoryLine.size(), stderr);
    std::fwrite(message.data(), 1, message.size(), stderr);
    return veldrix::err::kHeapOverflow;
  }
  veldrix::StartPlatform();
  return veldrix::Run(parameters, veldrix::Env::Default());
}
#else
int main(int argc, char** argv) {
  veldrix::StartPlatform();
  const std::span<const char* const> arguments(
      argc > 1 ? argv + 1 : argv, argc > 1 ? static_cast<std::size_t>(argc - 1) : std::size_t{0});
  return veldrix::Run(arguments, veldrix::Env::Default());
}
#endif
