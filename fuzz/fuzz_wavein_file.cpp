// The wave input's file source (KVO_WAVEIN=file:PATH) on any file, through the
// wave-in platform calls on the virtual clock: the first two bytes choose the
// two buffers' size and how many frames the clock runs; the rest is the file.
// An open that succeeds delivers: the buffers come back whole samples, no
// more than they hold, the position counts every frame, and what they hold
// is the file's bytes (a run of them, from its data chunk) followed by
// silence once the data ends.
#include "fuzz/support.h"

#include "platform/wavein.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

const plat::WaveFormat kCapture{1, 1, 44100, 88200, 2, 16, 0};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzzsupport::dir() + "mic.wav";
  static const bool clock = (sim::setSoundClock(sim::SoundClock::Virtual),
                             sim::waveInSetChoice(("file:" + path).c_str()), true);
  (void)clock;
  if (size < 2) return 0;
  const uint32_t bufferBytes = 2 + 2 * uint32_t(data[0] % 64) * 16; // 2..2018
  const uint32_t frames = 1 + uint32_t(data[1]) * 9;                // 1..2296
  data += 2;
  size -= 2;
  if (!fuzzsupport::writeFile(path, data, size)) return 0;

  plat::WaveInHandle h = 0;
  if (plat::waveInOpen(&h, 0, &kCapture) != plat::kMmOk) return 0;
  std::vector<char> memory(2 * size_t(bufferBytes), 0x55);
  plat::WaveHeader headers[2] = {};
  for (int i = 0; i < 2; ++i) {
    headers[i].data = memory.data() + i * size_t(bufferBytes);
    headers[i].bufferLength = bufferBytes;
    if (plat::waveInPrepareHeader(h, &headers[i]) != plat::kMmOk ||
        plat::waveInAddBuffer(h, &headers[i]) != plat::kMmOk)
      __builtin_trap();
  }
  if (plat::waveInStart(h) != plat::kMmOk) __builtin_trap();
  sim::soundAdvance(frames);
  uint32_t position = 0;
  if (plat::waveInGetPosition(h, &position) != plat::kMmOk || position != 2 * frames)
    __builtin_trap();
  plat::waveInStop(h);
  std::vector<uint8_t> heard;
  for (const plat::WaveHeader& hd : headers) {
    if (hd.bytesRecorded > hd.bufferLength || hd.bytesRecorded % 2 != 0) __builtin_trap();
    heard.insert(heard.end(), hd.data, hd.data + hd.bytesRecorded);
    if (hd.bytesRecorded < hd.bufferLength) break; // the rest came after this one
  }
  if (heard.size() != std::min<size_t>(2 * size_t(frames), memory.size())) __builtin_trap();
  // The sound up to its last non-zero byte is a run of the file's bytes at
  // or after the first chunk's head.
  size_t end = heard.size();
  while (end > 0 && heard[end - 1] == 0) --end;
  if (end > 0) {
    const void* at = size > 20 ? memmem(data + 20, size - 20, heard.data(), end) : nullptr;
    if (!at) __builtin_trap();
  }
  plat::waveInReset(h);
  for (plat::WaveHeader& hd : headers) plat::waveInUnprepareHeader(h, &hd);
  if (plat::waveInClose(h) != plat::kMmOk) __builtin_trap();
  return 0;
}
