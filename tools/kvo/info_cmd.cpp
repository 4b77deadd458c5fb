// kvo info FILE...: each file's format and what the engine will play of it:
// the file as it is, or its conversion, with the length the engine measures.
#include "commands.h"
#include "options.h"
#include "sounds.h"

#include <cstdio>
#include <string>
#include <vector>

namespace kvotool {

int cmdInfo(int argc, char** argv) {
  std::vector<std::string> files;
  CLI::App app;
  app.add_option("FILE", files)->required();
  if (const int code = parseCommand(app, argc, argv); code != kGoOn) return code;
  int failures = 0;
  for (const std::string& file : files) {
    const char* name = file.c_str();
    const SoundFile s = examineSound(file);
    if (!s.error.empty()) {
      std::printf("%s: %s%s%s\n", name, s.source.c_str(), s.source.empty() ? "" : ": ",
                  s.error.c_str());
      ++failures;
      continue;
    }
    std::printf("%s: %s, %.3f s; the engine plays ", name, s.source.c_str(), s.seconds);
    if (s.why.empty())
      std::printf("it as it is");
    else
      std::printf("it converted to %s (%s)", convertedFormat(s).c_str(), s.why.c_str());
    std::printf(": %.3f s, %d bytes as 44100 Hz 16-bit stereo, %.2f bars\n",
                s.length / double(KVO_BYTES_PER_SECOND), s.length,
                s.length / double(KVO_BYTES_PER_BAR));
  }
  return failures ? ExitBadInput : ExitDone;
}

} // namespace kvotool
