#include "tp_encoder.h"

#include <cstdlib>
#include <map>

namespace tptest {

namespace {

void put16(std::vector<uint8_t>& b, int v) {
  b.push_back(static_cast<uint8_t>(v & 0xFF));
  b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

// The step index that brings r closest to the target without leaving 16 bits.
int bestStep(int32_t r, int32_t target, const int16_t* t) {
  int best = 128;
  int32_t bestErr = INT32_MAX;
  for (int k = 0; k < 256; ++k) {
    const int32_t next = r + t[k];
    if (next < -32768 || next > 32767) continue;
    const int32_t err = std::abs(target - next);
    if (err < bestErr) {
      bestErr = err;
      best = k;
    }
  }
  return best;
}

} // namespace

Encoded encodeTp(const std::vector<int16_t>& pcm, const int16_t* t, const EncodeOptions& opt) {
  Encoded enc;
  std::vector<uint8_t>& b = enc.bytes;
  b = {'t', 'P', 0, 0};
  b.push_back(static_cast<uint8_t>(opt.fieldLength));
  for (int i = 1; i < opt.fieldLength; ++i) b.push_back(static_cast<uint8_t>('a' + i));
  put16(b, 0);
  const uint32_t count = static_cast<uint32_t>(pcm.size());
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(count >> (8 * i)));
  const int half = pcm.empty() ? 0 : pcm[0] / 2;
  put16(b, half);
  enc.payloadOffset = b.size();
  enc.startValue = static_cast<int16_t>(half * 2);

  // Quantise: one step per sample after the first, which the start value
  // stands for.
  std::vector<int> steps;
  int32_t r = enc.startValue;
  enc.decoded.push_back(static_cast<int16_t>(r));
  for (size_t i = 1; i < pcm.size(); ++i) {
    const int k = bestStep(r, pcm[i], t);
    steps.push_back(k);
    r += t[k];
    enc.decoded.push_back(static_cast<int16_t>(r));
  }

  // Pack the steps. cache: run -> entry holding exactly that run; length[e]:
  // the run defined in entry e (0: none), to see which entries a definition
  // overwrites.
  std::map<std::vector<int>, int> cache;
  std::vector<int> length(256, 0);
  std::vector<std::vector<int>> content(256);
  auto forget = [&](int e) {
    if (e < 0 || e > 255 || length[e] == 0) return;
    auto it = cache.find(content[e]);
    if (it != cache.end() && it->second == e) cache.erase(it);
    length[e] = 0;
  };
  int nextEntry = 1;
  size_t turn = 0;
  for (size_t i = 0; i < steps.size();) {
    size_t n = static_cast<size_t>(opt.runLengths[turn++ % opt.runLengths.size()]);
    if (n > steps.size() - i) n = steps.size() - i;
    std::vector<int> run(steps.begin() + i, steps.begin() + i + n);
    i += n;
    if (n == 1) {
      b.push_back(255);
      b.push_back(static_cast<uint8_t>(run[0]));
      ++enc.singles;
      continue;
    }
    auto hit = cache.find(run);
    if (hit != cache.end()) {
      b.push_back(static_cast<uint8_t>(hit->second));
      ++enc.replays;
      continue;
    }
    const int e = nextEntry;
    nextEntry = nextEntry == 255 ? 1 : nextEntry + 1;
    // The new words (and end mark) reach into the next entry when longer than
    // seven; a longer run of the previous entry reaches into this one.
    forget(e);
    if (n >= 8) forget(e + 1);
    if (e > 0 && length[e - 1] >= 8) forget(e - 1);
    b.push_back(static_cast<uint8_t>(243 + n));
    b.push_back(static_cast<uint8_t>(e));
    for (int k : run) b.push_back(static_cast<uint8_t>(k));
    ++enc.definitions;
    if (e <= 243) {
      length[e] = static_cast<int>(n);
      content[e] = run;
      cache[run] = e;
    }
  }
  return enc;
}

} // namespace tptest
