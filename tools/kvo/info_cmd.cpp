// kvo info FILE...: each file's format and what the engine will play of it:
// the file as it is, or its conversion, with the length the engine measures.
#include "commands.h"
#include "sounds.h"

#include <cstdio>

namespace kvotool {

int cmdInfo(int argc, char** argv) {
  if (argc < 1) return usageError("info");
  int failures = 0;
  for (int i = 0; i < argc; ++i) {
    const SoundFile s = examineSound(argv[i]);
    if (!s.error.empty()) {
      std::printf("%s: %s%s%s\n", argv[i], s.source.c_str(), s.source.empty() ? "" : ": ",
                  s.error.c_str());
      ++failures;
      continue;
    }
    std::printf("%s: %s, %.3f s; the engine plays ", argv[i], s.source.c_str(), s.seconds);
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
