// An engine with a wave input for recording tests: the virtual clock, a file
// of known samples as the microphone (or the duplex loopback), room on the
// disk for the recording budget, and the finished WAV read back.
#pragma once

#include "engine_fixture.h"
#include "platform/posix/sim/mixer.h"
#include "platform/posix/sim/wavein.h"
#include "wav_builder.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

// Samples that differ from one to the next and are never 0, so that silence
// written for lost sound shows.
inline std::vector<int16_t> micSamples(size_t n, uint32_t seed = 7) {
  std::vector<int16_t> s(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& v : s) {
    x = x * 1103515245u + 12345;
    v = static_cast<int16_t>((x >> 12) | 1);
  }
  return s;
}

// A finished recording: its header's fields and its samples.
struct Take {
  bool valid = false;
  uint16_t channels = 0;
  uint32_t rate = 0, statedBytes = 0, riffSize = 0;
  std::vector<int16_t> samples;
};

inline Take readTake(const std::string& path) {
  const std::vector<uint8_t> b = readFile(path);
  Take t;
  if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) != 0 ||
      std::memcmp(b.data() + 36, "data", 4) != 0)
    return t;
  t.valid = true;
  std::memcpy(&t.riffSize, b.data() + 4, 4);
  std::memcpy(&t.channels, b.data() + 22, 2);
  std::memcpy(&t.rate, b.data() + 24, 4);
  std::memcpy(&t.statedBytes, b.data() + 40, 4);
  t.samples.resize((b.size() - 44) / 2);
  if (!t.samples.empty()) std::memcpy(t.samples.data(), b.data() + 44, t.samples.size() * 2);
  return t;
}

class RecordTest : public EngineTest {
protected:
  std::string target;

  void SetUp() override {
    EngineTest::SetUp();
    unsetenv("KVO_WAVEIN");
    sim::waveInReset();
    sim::resetMixer();
    sim::setSoundClock(sim::SoundClock::Virtual);
    // A budget far above any take here, whatever the real disk holds.
    sim::setDiskFree(dir.c_str(), int64_t(4000) << 20);
    target = dir + "take.wav";
  }
  void TearDown() override {
    EngineTest::TearDown();
    sim::waveInReset();
    sim::resetMixer();
  }

  // The microphone: a 16-bit mono 44100 Hz WAV of `samples`.
  void useMic(const std::vector<int16_t>& samples) {
    wavtest::Wav w;
    w.data.resize(samples.size() * 2);
    std::memcpy(w.data.data(), samples.data(), w.data.size());
    const std::string path = dir + "mic.wav";
    wavtest::writeFile(path, wavtest::build(w));
    sim::waveInSetChoice(("file:" + path).c_str());
  }

  // Time passes in steps of `poll` frames, each followed by a poll; returns
  // the status bits the polls reported.
  int32_t record(int64_t frames, int64_t poll) {
    int32_t bits = 0;
    for (int64_t done = 0; done < frames;) {
      const int64_t n = std::min(poll, frames - done);
      sim::soundAdvance(static_cast<uint32_t>(n));
      done += n;
      bits |= kvo::ARecTimer();
    }
    return bits;
  }

  // ARecTest, ARecInit and ARecStart, each expected to work.
  void begin() {
    ASSERT_EQ(kvo::ARecTest(target.c_str()), 2);
    ASSERT_EQ(kvo::ARecInit(0) & 0x14, 0);
    ASSERT_EQ(kvo::ARecStart() & 0x14, 0);
  }

  std::string tempTake() const { return kvo::eng.core.tempFiles[kvo::TempRecording]; }

  // The kept take AGetString 0 names: kvo32ra-YYYYMMDD-HHMMSS[-N].wav in the
  // temporary directory (a failure, and "", when it names another file).
  std::string keptTake() const {
    char name[300];
    kvo::AGetString(name, 0);
    const std::string n = name;
    const bool kept = n.rfind(dir + "kvo32ra-", 0) == 0 && n.size() >= 4 &&
                      n.compare(n.size() - 4, 4, ".wav") == 0 && std::filesystem::exists(n);
    EXPECT_TRUE(kept) << "AGetString 0 names " << n;
    return kept ? n : "";
  }
};
