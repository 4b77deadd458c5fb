// kvo info FILE...: each file's format, what the engine plays of it when a
// host queues it as it is, and what kvo plays (the file, or its conversion:
// a track is mono), with the length the engine measures; errors on stderr.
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
      std::fprintf(stderr, "%s: %s%s%s\n", name, s.source.c_str(), s.source.empty() ? "" : ": ",
                   s.error.c_str());
      ++failures;
      continue;
    }
    // What a host queuing the file as it is hears, then what kvo does.
    std::printf("%s: %s, %.3f s; ", name, s.source.c_str(), s.seconds);
    const bool reads = s.why.empty();
    if (s.channels <= 1 && reads)
      std::printf("the engine plays it as it is, and so does kvo");
    else if (s.channels <= 1)
      std::printf("the engine cannot play it as it is: kvo converts it to %s (%s)",
                  convertedFormat(s).c_str(), s.why.c_str());
    else {
      // More than two channels are mixed down to their left and right first.
      const std::string& detail = s.channels > 2 ? s.why : s.formatWhy;
      std::printf("%s: kvo mixes it to 16-bit mono 44100 Hz for one track ((L+R)/2 with dither) and "
                  "keeps its left and right for a track pair (TRACK+TRACK)%s%s%s",
                  reads ? "queued as it is, the engine plays its left channel only"
                        : "the engine cannot play it as it is",
                  detail.empty() ? "" : " (", detail.c_str(), detail.empty() ? "" : ")");
    }
    std::printf(": %.3f s, %d bytes as 44100 Hz 16-bit stereo, %.2f bars\n",
                s.length / double(KVO_BYTES_PER_SECOND), s.length,
                s.length / double(KVO_BYTES_PER_BAR));
  }
  return failures ? ExitBadInput : ExitDone;
}

} // namespace kvotool
