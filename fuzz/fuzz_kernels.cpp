// Arbitrary bytes as clip data through the clip mixing kernels: the first
// bytes choose the format (every PCM flag, odd flags, or coded payload with a
// fresh dictionary), the channel, the gain and the chunk sizes; the rest is
// rendered piece by piece into a small ring, as the arrangement does. The input
// is allocated with exactly the 12 bytes the kernels may read past their limit,
// and the ring with exactly its 64 bytes of room, so any access beyond shows.
#include "dsp/dsp.h"
#include "host/engine.h"

#include <cstring>
#include <vector>

namespace {

const uint32_t kFormats[] = {1,    0x02, 0x12, 0x22, 0x32, 0x04, 0x14, 0x24, 0x34,
                             0x08, 0x18, 0x28, 0x38, 0x00, 0x10, 0x0E, 0x3E, 0x102};

int16_t* steps() {
  static int16_t table[256];
  static bool built = false;
  if (!built) {
    kvo::ABuildDeltaTable(table);
    built = true;
  }
  return table;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  using namespace kvo;
  const uint32_t flags = kFormats[data[0] % (sizeof kFormats / sizeof kFormats[0])];
  const int16_t kind = static_cast<int16_t>(data[1] & 3);
  const int32_t trackGain = static_cast<int32_t>((data[2] | (data[3] << 8)) << (data[4] & 7)) -
                            (data[4] & 0x80 ? 1 << 20 : 0);
  const int32_t chunk = 4 + 4 * (data[5] | ((data[6] & 3) << 8));
  const int32_t ringSize = 256 + 4 * (data[7] & 63);
  data += 8;
  size -= 8;

  std::vector<uint8_t> input(data, data + size);
  input.resize(size + kInputReadPast);
  std::vector<uint8_t> ring(size_t(ringSize) + kWrapBytes, 0);
  std::vector<int16_t> dictionary(kDictionaryBytes / 2, 0);
  eng.arrange.deltaTable = steps();
  AWriteDictionaryEntry0(dictionary.data());

  Track t{};
  t.decoder.dictionary = dictionary.data();
  t.data.inputBase = input.data();
  t.data.readPos = 0;
  t.data.inputEnd = static_cast<int32_t>(size);
  t.render.outputBase = ring.data();
  t.render.outputSize = ringSize;
  t.render.outputPos = ringSize - 64; // the first pieces cross the ring's end
  t.source.formatFlags = flags;
  t.channelKind = kind;
  t.trackGain = trackGain;
  t.render.clipGain = 256;
  t.decoder.firstBlock = 1;
  t.decoder.decoderState = static_cast<int16_t>(size * 2);
  for (int calls = 0; t.data.readPos < t.data.inputEnd && calls < 100000; ++calls) {
    t.render.chunkLimit = chunk;
    const int32_t readBefore = t.data.readPos;
    if (flags == 1)
      AMixCodedTrack(t);
    else
      AMixPcmTrack(t);
    // A call with room and input always advances: it reads on, or writes the
    // first block's opening sample. A coded call may write nothing: an entry
    // emptied by the end mark of the previous entry's run-on plays no step.
    // A PCM call always writes.
    if (t.data.readPos <= readBefore && t.render.produced <= 0) __builtin_trap();
    if (t.render.produced < (flags == 1 ? 0 : 1)) __builtin_trap();
    if (t.render.produced > chunk + kMaxRunOver) __builtin_trap();
    t.render.outputPos += t.render.produced;
  }
  eng.arrange.deltaTable = nullptr;
  return 0;
}
