// The capture of a slot's output through the exported calls: a file playing
// on a stereo or a mono slot captured raw and finished by RecordAus or by the
// arrangement's stop (on Linux also against what the wav: sink heard), and a
// capture made and finished during an export, which leaves the export as it
// would have been; a file playing on slot 1 captured in the 8-bit code, the
// same on both builds whatever the chunks the device took.
#include "support/api.h"
#include "support/capture_model.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using CaptureApiTest = ApiTest;

const int32_t kBarMono = 151200;
const int16_t kNamedFile = 99;

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}

// Distinct, never-zero samples.
std::vector<int16_t> sound(size_t n) {
  std::vector<int16_t> s(n);
  for (size_t i = 0; i < n; ++i) s[i] = int16_t(1 + (i * 7919) % 30000);
  return s;
}

void writeRaw(const fs::path& p, const std::vector<int16_t>& s) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(s.data()), std::streamsize(s.size() * 2));
}

} // namespace

TEST_F(CaptureApiTest, PlayingSlotIsCapturedRawInWholeBars) {
  Api& k = api();
  const struct {
    int32_t slot;
    uint16_t channels;
    bool byStop; // finished by the arrangement's stop, not RecordAus
  } cases[] = {{2, 2, false}, {8, 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slot);
    const fs::path heard = base / "heard.wav", raw = base / "sound.raw",
                   out = base / ("capture" + std::to_string(c.slot) + ".wav");
#ifndef _WIN32
    setEnv("KVO_AUDIO", "wav:" + heard.string());
#endif
    const std::vector<int16_t> s = sound(40000);
    writeRaw(raw, s);
    ASSERT_EQ(k.AInit(0) & 1, 0);
    EXPECT_EQ(k.REffekt("RecordAn", c.slot), 1);
    EXPECT_EQ(k.REffekt(out.string().c_str(), 0), 1);
    ASSERT_TRUE(fs::exists(out));
    EXPECT_EQ(k.DPlayFile(raw.string().c_str(), 1, c.slot), 1);
    // Played beyond a bar: the slot has been refilled past its primed chunk.
    if (!waitPlayed(c.slot, kBarMono + 40000, 10)) {
      k.AEnd();
#ifdef _WIN32
      GTEST_SKIP() << "no sound device on this machine";
#else
      FAIL() << "the slot does not play";
#endif
    }
    if (c.byStop)
      k.AStop();
    else
      EXPECT_EQ(k.REffekt("RecordAus", 0), 1);
    // AStop gives up waiting for a busy worker after a while: the worker
    // finishes the capture when it takes the stop. Until then the header
    // states what the file holds; the finish cuts it to whole bars.
    const auto finished = [](const std::vector<uint8_t>& f) {
      return f.size() >= 44 && le32(f, 40) > 0 && le32(f, 40) % kBarMono == 0 &&
             f.size() == 44u + le32(f, 40);
    };
    std::vector<uint8_t> b = fileBytes(out);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!finished(b) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      b = fileBytes(out);
    }
    k.DPlayFileClose(c.slot);
    k.AEnd();

    ASSERT_GE(b.size(), 44u + kBarMono);
    const uint32_t d = le32(b, 40);
    EXPECT_EQ(b.size(), 44u + d);
    EXPECT_EQ(d % kBarMono, 0u);
    EXPECT_EQ(b[22], c.channels);
    EXPECT_EQ(le32(b, 28), 88200u * c.channels);
    // The file's sound, repeated.
    for (size_t i = 0; i < d / 2; ++i) {
      int16_t v;
      std::memcpy(&v, b.data() + 44 + 2 * i, 2);
      ASSERT_EQ(v, s[i % s.size()]) << "sample " << i;
    }
#ifndef _WIN32
    // What the device played begins with what was captured.
    const std::vector<uint8_t> h = fileBytes(heard);
    const std::vector<int16_t> left = sinkLeft(h);
    size_t start = 0;
    while (start < left.size() && left[start] == 0) ++start;
    ASSERT_LT(start + 20000, left.size());
    for (size_t i = 0; i < 20000; ++i) {
      int16_t v;
      std::memcpy(&v, b.data() + 44 + 2 * c.channels * i, 2);
      ASSERT_EQ(left[start + i], v) << "frame " << i;
    }
#endif
  }
}

// An export with a capture armed, made and finished in its middle: the
// export's file is the same as without.
TEST_F(CaptureApiTest, CaptureDuringAnExportLeavesTheExportAlone) {
  Api& k = api();
  std::vector<int16_t> s(30000);
  for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t((i * 37) % 20000 - 10000);
  const fs::path clip = base / "clip.wav";
  writeWav(clip, s);
  const int32_t length = 400000;
  const auto exportOnce = [&](const fs::path& out, bool capture) {
    EXPECT_EQ(k.AInit(0), 0);
    EXPECT_EQ(k.APlay(0, -1, -1, 0, 0, &kNamedFile, clip.string().c_str(), 0, 0, 0, 0, 256), 0);
    k.AExport(out.string().c_str(), length);
    k.AStart(length);
    const int32_t endMs = length / 882 * 5;
    bool captured = false;
    int ticks = 0;
    while (k.AGetTime(0) <= endMs && ticks < 100000) {
      k.RTimer();
      ++ticks;
      if (capture && !captured && k.AGetTime(0) > endMs / 2) {
        EXPECT_EQ(k.REffekt("RecordAn", 4), 1);
        EXPECT_EQ(k.REffekt((base / "capture.wav").string().c_str(), 0), 1);
        EXPECT_EQ(k.REffekt("RecordAus", 0), 1);
        captured = true;
      }
    }
    EXPECT_EQ(captured, capture);
    EXPECT_EQ(k.AExport("", 0), 0);
    k.AEnd();
    return fileBytes(out);
  };
  const std::vector<uint8_t> plain = exportOnce(base / "plain.wav", false);
  ASSERT_EQ(plain.size(), 44u + length);
  EXPECT_EQ(le32(plain, 40), uint32_t(length));
  EXPECT_EQ(exportOnce(base / "captured.wav", true), plain);
  const std::vector<uint8_t> c = fileBytes(base / "capture.wav");
  ASSERT_EQ(c.size(), 44u);
  EXPECT_EQ(le32(c, 40), 0u);
}

// Slot 1 in the 8-bit code: the file holds the encoding of the stereo sound
// the slot was given, however the refills fell.
TEST_F(CaptureApiTest, Slot1IsCapturedEncoded) {
  Api& k = api();
  const fs::path raw = base / "stereo.raw", out = base / "slot1.bin";
  std::vector<int16_t> s(2 * 50001);
  for (size_t i = 0; i < s.size() / 2; ++i) {
    s[2 * i] = int16_t(30000 * std::sin(double(i) * 0.01));
    s[2 * i + 1] = int16_t((i * 7919) % 50000 - 25000);
  }
  writeRaw(raw, s);
  ASSERT_EQ(k.AInit(0) & 1, 0);
  EXPECT_EQ(k.REffekt("RecordAn", 1), 1);
  EXPECT_EQ(k.REffekt(out.string().c_str(), 0), 1);
  EXPECT_EQ(fileBytes(out).size(), 0u) << "no header";
  EXPECT_EQ(k.DPlayFile(raw.string().c_str(), 1, 1), 1);
  if (!waitPlayed(1, 2 * kBarMono + 80000, 10)) {
    k.AEnd();
#ifdef _WIN32
    GTEST_SKIP() << "no sound device on this machine";
#else
    FAIL() << "slot 1 does not play";
#endif
  }
  EXPECT_EQ(k.REffekt("RecordAus", 0), 1);
  k.DPlayFileClose(1);
  k.AEnd();
  const std::vector<uint8_t> got = fileBytes(out);
  ASSERT_GT(got.size(), 100000u);
  ASSERT_EQ(got.size() % 2, 0u);
  // The sound the slot was given: the file, looping, one code pair for two
  // frames.
  std::vector<int16_t> given(got.size() * 2);
  for (size_t i = 0; i < given.size(); ++i) given[i] = s[i % s.size()];
  capturemodel::Model m;
  const std::vector<uint8_t> want = m.encode(given);
  ASSERT_EQ(want.size(), got.size());
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "code " << i;
}
