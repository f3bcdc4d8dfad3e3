// The veldrix program: hands its parameters and the real platform to Run.
#include <cstddef>
#include <span>

#include "app/driver.h"
#include "base/status.h"
#include "platform/env.h"

#ifdef _WIN32
#include <cwchar>
#include <new>
#include <string_view>

#include "base/memory.h"
#include "platform/wtf8.h"

// On Windows the parameters come from the wide command line (wmain; MinGW
// links with -municode), so a name in any script reaches the program
// whole; inside it they are UTF-8 (WTF-8), as every path is. One block
// holds them: their views, then their bytes, three for each UTF-16 unit
// at most.
int wmain(int argc, wchar_t** argv) {
  const veldrix::Status started = veldrix::StartPlatform();
  veldrix::Env& env = veldrix::Env::Default();
  if (!started.ok()) return veldrix::Stop(started, env);
  const std::size_t count = argc > 1 ? static_cast<std::size_t>(argc - 1) : 0;
  std::size_t size = sizeof(std::string_view) * count;
  for (std::size_t i = 0; i < count; ++i) size += 3 * std::wcslen(argv[i + 1]);
  void* memory = nullptr;
  if (veldrix::Status got = veldrix::Allocate(size, veldrix::Op::kNone, &memory); !got.ok()) {
    return veldrix::Stop(got, env);
  }
  auto* const parameters = static_cast<std::string_view*>(memory);
  char* bytes = static_cast<char*>(memory) + sizeof(std::string_view) * count;
  for (std::size_t i = 0; i < count; ++i) {
    const std::wstring_view units(argv[i + 1]);
    const std::string_view text = veldrix::ToWtf8(units, bytes, 3 * units.size());
    new (parameters + i) std::string_view(bytes, text.size());
    bytes += text.size();
  }
  const int code = veldrix::Run(std::span<const std::string_view>(parameters, count), env);
  veldrix::Deallocate(memory);
  return code;
}
#else
int main(int argc, char** argv) {
  const veldrix::Status started = veldrix::StartPlatform();
  veldrix::Env& env = veldrix::Env::Default();
  if (!started.ok()) return veldrix::Stop(started, env);
  const std::span<const char* const> arguments(
      argc > 1 ? argv + 1 : argv, argc > 1 ? static_cast<std::size_t>(argc - 1) : std::size_t{0});
  return veldrix::Run(arguments, env);
}
#endif
