// Runs a fuzz target's entry point over the files given, and over every
// file of the directories given, without libFuzzer: the regression inputs
// are replayed this way in every build. A fault aborts, an input that runs
// past its limit (a hang) ends the replay with its name; the exit code is
// 0 when every input ran, 1 when one could not be read or hung.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/watchdog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);

namespace {

bool Replay(const std::filesystem::path& path, veldrix::testing::Watchdog& watchdog) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.string().c_str());
    return false;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::printf("%s\n", path.string().c_str());
  std::fflush(stdout);
  watchdog.Start(path.string());
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  watchdog.Stop();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path path(argv[i]);
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::directory_iterator(path)) {
        if (entry.is_regular_file()) inputs.push_back(entry.path());
      }
    } else {
      inputs.push_back(path);
    }
  }
  std::sort(inputs.begin(), inputs.end());
  int ran = 0;
  bool all = true;
  // Each input runs in milliseconds.
  veldrix::testing::Watchdog watchdog(veldrix::testing::CaseSeconds(2));
  for (const auto& input : inputs) {
    if (Replay(input, watchdog)) {
      ++ran;
    } else {
      all = false;
    }
  }
  std::printf("%d inputs replayed\n", ran);
  return all && ran > 0 ? 0 : 1;
}
