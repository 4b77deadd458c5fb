// The drum voice import through the exported calls: voices set up with RDrum
// and made by RWavToTemp for slots 1..10, the slots it refuses, a voice the
// drum machine plays (on Linux, heard in what the wav: sink recorded) and a
// voice imported again while the drums play. With $KVO_CROSSCHECK_DRUM_OUT set,
// CrossBuildDrumVoiceImport keeps its voice file there, so the Linux library's
// and the Windows DLL's files can be compared.
#include "support/api.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using DrumImportApiTest = ApiTest;

std::vector<int16_t> sound(size_t n, uint32_t seed) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    // A decaying hit: loud at first, noise fading out.
    v[i] = static_cast<int16_t>(int64_t(int16_t(seed >> 16)) * int64_t(n - i) / int64_t(n));
  }
  return v;
}

fs::path voicePath(const fs::path& tmp, int32_t slot) {
  return tmp / (std::string("kvo32r") + char('c' + slot) + ".tmp");
}

// A host's drum kit: ten voices from one file each, each with its own gain,
// pitch and direction, under one set of drum effects. Every slot makes its
// voice's file, of whole steps with the fade, never more than a bar; the
// slots past the ten, and the calls without an engine, make none.
TEST_F(DrumImportApiTest, TenVoicesWithTheirSettings) {
  Api& k = api();
  const fs::path wav = base / "hit.wav";
  writeWav(wav, sound(2 * 30000, 3), 2, 44100, 16);
  EXPECT_EQ(k.RWavToTemp(wav.string().c_str(), nullptr, 1, 0, 0, 0, 1), 1);
  ASSERT_EQ(k.AInit(0) & 1, 0);
  const struct {
    int32_t volume, pitch, reverse;
    size_t bytes; // with the fade: whole steps
  } voices[10] = {{26214, 0, 0, 66150},  {32767, 12, 0, 37800},  {9000, -12, 1, 122850},
                  {20000, 5, 1, 47250},  {-20000, -3, 0, 75600}, {26214, 7, 0, 47250},
                  {12000, -7, 1, 94500}, {30000, 1, 0, 56700},   {5000, -1, 1, 66150},
                  {26214, 3, 0, 56700}};
  k.RDrum("DCutOff", 22000, 0);
  k.RDrum("DResonance", 9000, 0);
  k.RDrum("DFilterLed", 1, 0);
  k.RDrum("DDistortion", 12000, 0);
  k.RDrum("DDistortionLed", 1, 0);
  for (int32_t v = 0; v < 10; ++v) {
    k.RDrum("DrumVolume", voices[v].volume, v);
    k.RDrum("DrumPitch", voices[v].pitch, v);
    k.RDrum("Reverse", voices[v].reverse, v);
  }
  for (int32_t slot = 1; slot <= 10; ++slot) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(k.RWavToTemp(wav.string().c_str(), nullptr, slot, 0, 0, 0, 1), 0);
    const std::vector<uint8_t> b = fileBytes(voicePath(tmp, slot));
    EXPECT_EQ(b.size(), voices[slot - 1].bytes);
    EXPECT_NE(b, std::vector<uint8_t>(b.size(), 0));
  }
  for (int32_t slot : {11, 12, 99}) {
    EXPECT_EQ(k.RWavToTemp(wav.string().c_str(), nullptr, slot, 0, 0, 0, 1), 1) << slot;
    EXPECT_FALSE(fs::exists(voicePath(tmp, slot))) << slot;
  }
  k.AEnd();
  EXPECT_EQ(k.RWavToTemp(wav.string().c_str(), nullptr, 1, 0, 0, 0, 1), 1);
}

// A voice imported while the drums play it: where the system lets a mapped
// file be deleted (Linux) the import makes a new file and the drums play on
// from the old one; where not (Windows) the import fails and the voice file
// stays as it was. Once the drums stop, the import works on both.
TEST_F(DrumImportApiTest, ReimportWhileTheDrumsPlay) {
  Api& k = api();
  ASSERT_EQ(k.AInit(0) & 1, 0);
  if (k.DStart(0) & 2) GTEST_SKIP() << "no sound device on this machine";
  const fs::path a = base / "a.wav", b = base / "b.wav";
  writeWav(a, sound(9450, 5));
  writeWav(b, sound(30000, 6));
  k.RDrum("DrumVolume", 26214, 0);
  ASSERT_EQ(k.RWavToTemp(a.string().c_str(), nullptr, 1, 0, 0, 0, 1), 0);
  const std::vector<uint8_t> first = fileBytes(voicePath(tmp, 1));
  std::vector<uint16_t> pattern(1003 * 11);
  pattern[0] = 0x1111;
  k.RDrum("ADrum", reinterpret_cast<intptr_t>(pattern.data()), 0);
  k.RDrum("DrumPlayStart", 0, 0);
  ASSERT_TRUE(waitPlayed(3, 20000));

  const int32_t again = k.RWavToTemp(b.string().c_str(), nullptr, 1, 0, 0, 0, 1);
#ifdef _WIN32
  EXPECT_EQ(again, 1);
  EXPECT_EQ(fileBytes(voicePath(tmp, 1)), first);
#else
  EXPECT_EQ(again, 0);
  EXPECT_EQ(fileBytes(voicePath(tmp, 1)).size(), 66150u);
#endif
  const int32_t t = k.DGetZeit(3);
  EXPECT_TRUE(waitPlayed(3, t + 40000)) << "the drums stopped";
  k.RDrum("DrumPlayStop", 0, 0);
  EXPECT_EQ(k.RWavToTemp(b.string().c_str(), nullptr, 1, 0, 0, 0, 1), 0);
  EXPECT_EQ(fileBytes(voicePath(tmp, 1)).size(), 66150u);
  k.AEnd();
}

#ifndef _WIN32
// The imported voice is what the drum machine plays: its samples, struck on
// the pattern's steps, in what the wav: sink recorded.
TEST_F(DrumImportApiTest, TheImportedVoiceIsWhatTheDrumsPlay) {
  Api& k = api();
  const fs::path out = base / "played.wav";
  setEnv("KVO_AUDIO", "wav:" + out.string());
  ASSERT_EQ(k.AInit(0) & 1, 0);
  const fs::path wav = base / "hit.wav";
  writeWav(wav, sound(6000, 8));
  k.RDrum("DrumVolume", 20000, 0);
  k.RDrum("DrumPitch", -2, 0);
  k.RDrum("DEchoTime", 3000, 0);
  k.RDrum("DFeedback", 10000, 0);
  k.RDrum("DEchoLed", 1, 0);
  ASSERT_EQ(k.RWavToTemp(wav.string().c_str(), nullptr, 1, 0, 0, 0, 1), 0);
  const std::vector<uint8_t> bytes = fileBytes(voicePath(tmp, 1));
  ASSERT_EQ(bytes.size(), 47250u);
  std::vector<int16_t> voice(bytes.size() / 2);
  std::memcpy(voice.data(), bytes.data(), bytes.size());
  std::vector<uint16_t> pattern(1003 * 11);
  pattern[0] = 0x0101; // steps 0 and 8
  k.RDrum("ADrum", reinterpret_cast<intptr_t>(pattern.data()), 0);
  k.RDrum("DrumPlayStart", 0, 0);
  ASSERT_TRUE(waitPlayed(3, 302400 + 40000));
  k.RDrum("DrumPlayStop", 0, 0);
  k.AEnd();

  const std::vector<uint8_t> played = fileBytes(out);
  ASSERT_GT(played.size(), 44u + 302400u);
  const std::vector<int16_t> left = sinkLeft(played);
  size_t start = 0;
  while (start < left.size() && left[start] == 0) ++start;
  size_t lead = 0;
  while (lead < voice.size() && voice[lead] == 0) ++lead;
  ASSERT_GE(start, lead);
  start -= lead;
  ASSERT_LT(start + 8 * 4725 + voice.size(), left.size());
  for (const size_t step : {0u, 8u})
    for (size_t i = 0; i < voice.size(); ++i)
      ASSERT_EQ(left[start + step * 4725 + i], voice[i]) << step << " " << i;
}
#endif

// One voice with every drum effect on, pitched and reversed: the Linux
// library and the DLL must make the same file.
TEST_F(DrumImportApiTest, CrossBuildDrumVoiceImport) {
  Api& k = api();
  const fs::path wav = base / "hit.wav";
  writeWav(wav, sound(2 * 50000, 12), 2, 22050, 16);
  ASSERT_EQ(k.AInit(0) & 1, 0);
  k.RDrum("DrumVolume", 29000, 6);
  k.RDrum("DrumPitch", -4, 6);
  k.RDrum("Reverse", 1, 6);
  const char* const settings[] = {"DCutOff", "DResonance", "DEchoTime", "DFeedback", "DDistortion"};
  const int32_t values[] = {18000, 21000, 7000, 15000, 26000};
  for (int i = 0; i < 5; ++i) k.RDrum(settings[i], values[i], 0);
  for (const char* on : {"DFilterLed", "DEchoLed", "DDistortionLed"}) k.RDrum(on, 1, 0);
  ASSERT_EQ(k.RWavToTemp(wav.string().c_str(), nullptr, 7, 0, 0, 0, 1), 0);
  const fs::path voice = voicePath(tmp, 7);
  EXPECT_EQ(fs::file_size(voice), 151200u);
  if (const char* keep = std::getenv("KVO_CROSSCHECK_DRUM_OUT"); keep && *keep)
    fs::copy_file(voice, keep, fs::copy_options::overwrite_existing);
  k.AEnd();
}

} // namespace
