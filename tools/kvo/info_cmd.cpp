// kvo info FILE...: each file's length as the engine's duration reader
// measures it.
#include "commands.h"

#include "kvo32t2.h"

#include <cstdio>

namespace kvotool {

// Prints one line for each named file and carries on past files without a length; the exit code is
// 1 if at least one had none, and 2 if no file was named.
int cmdInfo(int argc, char** argv) {
  if (argc < 1) {
    std::fprintf(stderr, "usage: kvo info FILE...\n");
    return 2;
  }
  int failures = 0;
  for (int i = 0; i < argc; ++i) {
    const int32_t n = AWaveDauer(argv[i]);
    if (n == 0) {
      std::printf("%s: no length (missing, shorter than 270 bytes, or neither WAV nor tP)\n", argv[i]);
      ++failures;
    } else if (n < 0) {
      // The sign only marks a format tag other than PCM, so negating restores the length.
      std::printf("%s: %.3f s, not PCM (%d bytes as 44100 Hz 16-bit stereo)\n", argv[i],
                  -n / double(kBytesPerSecond), -n);
    } else {
      std::printf("%s: %.3f s (%d bytes as 44100 Hz 16-bit stereo, %.2f bars)\n", argv[i],
                  n / double(kBytesPerSecond), n, n / double(kBytesPerBar));
    }
  }
  return failures ? 1 : 0;
}

} // namespace kvotool
