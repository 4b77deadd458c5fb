// The plain model of the PCM mixer the kernel tests compare with: halving,
// gains, saturation and repeats at the lower rates, and a ring of 16-bit
// stereo frames to mix the model's values into.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace kernelmodel {

inline int32_t modelGain(int32_t trackGain, int32_t clipGain) {
  return static_cast<int32_t>((int64_t(trackGain) * clipGain) >> 8);
}

inline int16_t modelScale(int32_t s, int32_t g) {
  const int64_t p = int64_t(s) * g;
  if (p > INT32_MAX) return 32767;
  if (p < INT32_MIN) return -32768;
  return static_cast<int16_t>(p >> 16);
}

inline int16_t modelMix(int16_t old, int32_t v) {
  return static_cast<int16_t>(std::clamp(old + v, -32768, 32767));
}

// The values a PCM chunk adds to successive frames, and the input it uses.
struct PcmModel {
  std::vector<int32_t> values;
  size_t inputUsed = 0;
};

inline PcmModel modelPcm(const std::vector<uint8_t>& in, size_t pos, size_t end, int limitBytes,
                  uint32_t flags, int32_t g) {
  PcmModel m;
  const uint32_t f = flags & 0xFF;
  int rep = f == 2 ? 1 : (f >> 1) & 7;
  if (rep == 0) rep = 1;
  const bool eight = f != 2 && (f & 0x10);
  const bool stereo = f != 2 && (f & 0x20);
  size_t p = pos;
  int out = 0;
  bool firstFree = f == 2;
  while (firstFree || (out < limitBytes && p < end)) {
    firstFree = false;
    int32_t s;
    if (eight) {
      s = (in[p] - 128) * 256;
      p += 1;
    } else {
      s = static_cast<int16_t>(in[p] | (in[p + 1] << 8));
      p += 2;
    }
    if (stereo) p += eight ? 1 : 2;
    const int32_t v = modelScale(s >> 1, g);
    for (int j = 0; j < rep; ++j, out += 4) m.values.push_back(v);
  }
  m.inputUsed = p - pos;
  return m;
}

// A ring of 16-bit stereo frames with the 64 bytes of room after its end.
struct Ring {
  std::vector<uint8_t> bytes;
  int32_t size;
  explicit Ring(int32_t n) : bytes(size_t(n) + 64, 0), size(n) {}
  int16_t word(int32_t off) const {
    int16_t v;
    std::memcpy(&v, &bytes[size_t(off)], 2);
    return v;
  }
  void setWord(int32_t off, int16_t v) { std::memcpy(&bytes[size_t(off)], &v, 2); }
  // Mixes values into successive frames from byte offset start, wrapping at
  // the ring's end.
  void mixFrom(int32_t start, const std::vector<int32_t>& values) {
    for (size_t i = 0; i < values.size(); ++i) {
      const int32_t off = int32_t((start + 4 * int64_t(i)) % size);
      setWord(off, modelMix(word(off), values[i]));
    }
  }
};

inline void fillRandom(std::vector<uint8_t>& v, std::mt19937& rng) {
  for (auto& b : v) b = static_cast<uint8_t>(rng());
}

} // namespace kernelmodel
