// An initialised engine on the software sound device with its virtual clock:
// time stands still until the test advances it, and the tap keeps what was
// played.
#pragma once

#include "engine_fixture.h"
#include "platform/posix/sim/sound.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

class SlotTest : public EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    sim::soundReset();
    sim::setSoundClock(sim::SoundClock::Virtual);
    init();
  }

  void TearDown() override {
    EngineTest::TearDown();
    sim::soundReset();
  }

  // Held by a test that alone drives the slots: the worker's refill pass
  // waits for it.
  struct Exclusive : kvo::LockScope {
    Exclusive() : kvo::LockScope(kvo::PlaybackLock) {}
  };

  // A ring source outlives the engine: the worker may read it until AEnd.
  std::vector<uint8_t> ring = std::vector<uint8_t>(kvo::kMixRingSize);

  static kvo::SoundSlot& slot(int i) { return kvo::eng.sound.slots[i]; }

  static sim::SoundBufferInfo info(int i) {
    const plat::SoundBuffer* b = slot(i).buffer;
    for (const sim::SoundBufferInfo& x : sim::soundBuffers())
      if (x.handle == b) return x;
    ADD_FAILURE() << "slot " << i << " has no live buffer";
    return {};
  }

  static std::vector<uint8_t> bufferBytes(int i) { return sim::soundBufferData(slot(i).buffer); }

  // Advances the clock in steps of at most `step` frames with a refill pass
  // after each, as the worker would make them.
  static void play(uint32_t frames, uint32_t step = 2205) {
    while (frames > 0) {
      const uint32_t n = frames < step ? frames : step;
      ASSERT_TRUE(sim::soundAdvance(n));
      kvo::DPlayUpdate();
      frames -= n;
    }
  }

  // A headerless file of 16-bit samples.
  std::string rawFile(const char* name, const std::vector<int16_t>& samples) {
    const std::string path = dir + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()),
               static_cast<std::streamsize>(samples.size() * 2));
    return path;
  }

  // Distinct, never-zero samples.
  static std::vector<int16_t> ramp(size_t n) {
    std::vector<int16_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<int16_t>(1 + (i * 7919) % 30000);
    return v;
  }
};
