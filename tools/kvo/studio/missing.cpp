// kvo studio in a build without its HTTP server and JSON headers.
#include "tools/kvo/commands.h"

#include <cstdio>

namespace kvotool {

int cmdStudio(int, char**) {
  std::fprintf(stderr,
               "kvo studio: not in this build (it needs cpp-httplib and nlohmann-json: "
               "libcpp-httplib-dev and nlohmann-json3-dev, which tools/deps.sh installs)\n");
  return ExitUsage;
}

} // namespace kvotool
