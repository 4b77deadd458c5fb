// A software sound device for each test: the simulation reset, the virtual
// clock, and KVO_AUDIO as the test sets it (restored afterwards).
#pragma once

#include "platform/posix/sim/sound.h"
#include "platform/sound.h"
#include "saved_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Each test starts with no device: it calls openDevice, gets its buffers from buffer, fills them
// and reads their play cursor. Buffers made that way are listed in `made`, and closeDevice, which
// TearDown calls too, releases them.
class SoundTest : public ::testing::Test {
protected:
  plat::SoundDevice* dev = nullptr;
  plat::SoundBuffer* primary = nullptr;
  std::vector<plat::SoundBuffer*> made;

  static constexpr uint32_t kAllControls = plat::BufferGetCurrentPosition2 | plat::BufferGlobalFocus |
                                           plat::BufferCtrlVolume | plat::BufferCtrlPan |
                                           plat::BufferCtrlFrequency;

  void SetUp() override {
    // Saving comes before the unset, or restore would bring back the cleared state.
    env.save();
    unsetenv("KVO_AUDIO");
    sim::soundReset();
    sim::setSoundClock(sim::SoundClock::Virtual);
  }

  void TearDown() override {
    // Buffers and device are released before the simulation they live in is reset.
    closeDevice();
    sim::soundReset();
    env.restore();
  }

  // Device, Initialize, normal level and the primary buffer.
  void openDevice() {
    // A failed ASSERT leaves only this function, so the test body runs on; closeDevice copes with
    // a half-opened device by its null checks.
    ASSERT_EQ(plat::soundCreateDevice(&dev), plat::kSoundOk);
    ASSERT_EQ(plat::soundInitialize(dev), plat::kSoundOk);
    ASSERT_EQ(plat::soundSetCooperativeLevel(dev, 0, plat::LevelNormal), plat::kSoundOk);
    plat::BufferDesc d{20, plat::BufferPrimary, 0, 0, nullptr};
    ASSERT_EQ(plat::soundCreateBuffer(dev, &d, &primary), plat::kSoundOk);
  }

  void closeDevice() {
    // Buffers go before the device that made them. Clearing the list and pointers makes a second
    // call harmless, so a test may close early.
    for (plat::SoundBuffer* b : made) plat::bufferRelease(b);
    made.clear();
    if (primary) plat::bufferRelease(primary);
    primary = nullptr;
    if (dev) plat::soundReleaseDevice(dev);
    dev = nullptr;
  }

  static plat::WaveFormat format(uint16_t channels, uint16_t bits, uint32_t rate = 44100) {
    // Bytes per frame: 16-bit stereo gives 2 * 16 / 8 = 4, hence 176400 bytes a second at 44100
    // Hz.
    const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
    return {1, channels, rate, rate * align, align, bits, 0};
  }

  // A secondary buffer of `bytes` in the given format, with every control.
  plat::SoundBuffer* buffer(uint16_t channels, uint16_t bits, uint32_t bytes,
                            uint32_t flags = kAllControls) {
    plat::WaveFormat f = format(channels, bits);
    plat::BufferDesc d{20, flags, bytes, 0, &f};
    plat::SoundBuffer* b = nullptr;
    // EXPECT, as ASSERT cannot be used in a function returning a value; on failure the caller may
    // get null.
    EXPECT_EQ(plat::soundCreateBuffer(dev, &d, &b), plat::kSoundOk);
    if (b) made.push_back(b);
    return b;
  }

  // Writes `data` at `offset` through Lock and Unlock.
  static void fill(plat::SoundBuffer* b, uint32_t offset, const void* data, uint32_t bytes) {
    void *r1 = nullptr, *r2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    // The range may come back in two parts: for 300 bytes with n1 = 100, the second copy takes 200
    // bytes from data + 100.
    ASSERT_EQ(plat::bufferLock(b, offset, bytes, &r1, &n1, &r2, &n2, 0), plat::kSoundOk);
    ASSERT_EQ(n1 + n2, bytes);
    std::memcpy(r1, data, n1);
    if (n2) std::memcpy(r2, static_cast<const char*>(data) + n1, n2);
    ASSERT_EQ(plat::bufferUnlock(b, r1, n1, r2, n2), plat::kSoundOk);
  }
  static void fill(plat::SoundBuffer* b, const std::vector<int16_t>& samples) {
    fill(b, 0, samples.data(), static_cast<uint32_t>(samples.size() * 2));
  }

  static uint32_t playCursor(plat::SoundBuffer* b) {
    // Preset so that a cursor left unwritten does not pass for position 0.
    uint32_t play = 0xFFFFFFFF, write = 0xFFFFFFFF;
    EXPECT_EQ(plat::bufferGetCurrentPosition(b, &play, &write), plat::kSoundOk);
    return play;
  }

private:
  // What the fixture and its tests set.
  SavedEnv env{"KVO_AUDIO", "KVO_AUDIO_CLOCK", "KVO_WAVEIN"};
};
