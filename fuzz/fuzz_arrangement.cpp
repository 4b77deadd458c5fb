// The kvo tool's arrangement parser on any text: what it accepts must hold
// what the format promises (tracks 0..15, times as multiples of 4 within
// 9999 s, gains 0..65536, at most the engine's clip ring per track, the lines
// in order), and a refusal names the file and a line. The end is measured
// with file lengths made up from the names, negative ones included.
#include "fuzz/support.h"
#include "tools/kvo/arrangement.h"

#include <string>

namespace {

int32_t madeUpLength(const char* name) {
  uint32_t h = 2166136261u;
  for (const char* p = name; *p; ++p) h = (h ^ static_cast<uint8_t>(*p)) * 16777619u;
  return static_cast<int32_t>(h);
}

constexpr int32_t kLongest = 9999 * 44100 * 4;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kvotool;
  static const std::string path = fuzzsupport::dir() + "song.arr";
  if (!fuzzsupport::writeFile(path, data, size)) return 0;

  Arrangement a;
  std::string error;
  if (!loadArrangement(path, &a, &error)) {
    if (error.rfind(path + ":", 0) != 0 || error.size() <= path.size() + 1) __builtin_trap();
    return 0;
  }
  int perTrack[16] = {};
  int line = 0;
  for (const Clip& c : a.clips) {
    if (c.track < 0 || c.track > 15 || ++perTrack[c.track] > kClipsPerTrack) __builtin_trap();
    if (c.line <= line) __builtin_trap();
    line = c.line;
    for (const int32_t t : {c.start, c.length, c.skip})
      if (t < 0 || t % 4 != 0 || t > kLongest) __builtin_trap();
    if (c.gain < 0 || c.gain > 65536 || c.file.empty()) __builtin_trap();
  }
  for (int i = 0; i < 16; ++i) {
    if (a.placement[i] < -1 || a.placement[i] > 3) __builtin_trap();
    if (a.volume[i] < -1 || a.volume[i] > 32767) __builtin_trap();
  }
  if (a.end < 0 || a.end % 4 != 0 || a.end > kLongest) __builtin_trap();
  for (Clip& c : a.clips) c.fileLength = madeUpLength(c.file.c_str());
  const int32_t end = arrangementEnd(a);
  if (end < 0 || end % 4 != 0 || end > kLongest) __builtin_trap();
  if (a.end > 0 && end != a.end) __builtin_trap();
  return 0;
}
