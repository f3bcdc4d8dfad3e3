// The veldrix program: hands its parameters and the real platform to Run.
#include <string_view>
#include <vector>

#include "app/driver.h"
#include "platform/env.h"

int main(int argc, char** argv) {
  std::vector<std::string_view> parameters;
  parameters.reserve(argc > 1 ? static_cast<std::size_t>(argc - 1) : 0);
  for (int i = 1; i < argc; ++i) parameters.emplace_back(argv[i]);
  veldrix::StartPlatform();
  return veldrix::Run(parameters, veldrix::Env::Default());
}
