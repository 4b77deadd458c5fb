// The sound output through the exported calls only.
#include "support/api.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Checks the answers of the output calls in four situations: before AInit, in a normal play and
// close, with files that hold no sound, and with slot numbers out of range. soundFile writes a raw
// sound under the test's base directory, DPlayFile puts it in a slot, and DPlayFileCheck and
// DPlayFileClose then show whether the slot holds it. After AInit the tests accept the no-device
// bit, so they also run on machines without sound.
class DsoundApiTest : public ApiTest {
protected:
  // Bit 0x02 of the status word: the machine has no sound device (for
  // instance under Wine without one); the calls must still answer.
  static bool noSoundDevice(int32_t status) { return (status & 2) != 0; }
  // A headerless mono sound of `samples` 16-bit samples.
  std::string soundFile(const char* name, size_t samples) {
    const fs::path p = base / name;
    std::vector<int16_t> data(samples);
    // A rising ramp from -10000 that starts again below 10000: sample 540 is 9980, and sample 541
    // wraps to -9983.
    for (size_t i = 0; i < samples; ++i) data[i] = static_cast<int16_t>((i * 37) % 20000 - 10000);
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(samples * 2));
    return p.string();
  }
};

TEST_F(DsoundApiTest, CallsBeforeInitDoNothing) {
  EXPECT_EQ(api().DPlayFile("x.raw", 0, 8), 0);
  EXPECT_EQ(api().DGetZeit(1), 0);
  EXPECT_EQ(api().DPlayUpdate(), 0);
  EXPECT_EQ(api().DPlayFileCheck(8), 0);
  EXPECT_EQ(api().DCloseAll(), 1); // not open
  EXPECT_EQ(api().RWaveGetTime(), 0);
}

TEST_F(DsoundApiTest, OpenPlayAndClose) {
  // Masking with ~2 forgives only the missing device; another status bit set ends the test here.
  ASSERT_EQ(api().AInit(0) & ~2, 0);
  const std::string file = soundFile("tone.raw", 44100);
  // DStart(8) is called only when DStart(0) has already reported no device.
  if (noSoundDevice(api().DStart(0)) && noSoundDevice(api().DStart(8))) {
    // Without a device nothing plays and no file is held.
    EXPECT_EQ(api().DPlayFile(file.c_str(), 0, 8), 1);
    // DPlayFile answered 1 although nothing plays, so only this check tells whether the slot is in
    // use.
    EXPECT_EQ(api().DPlayFileCheck(8), 0);
    EXPECT_EQ(api().DPlayFileClose(8), 1);
    EXPECT_EQ(api().DGetZeit(8), 0);
    EXPECT_EQ(api().DCloseAll(), 1);
    EXPECT_EQ(api().ADSoff(), 1);
    return;
  }
  EXPECT_EQ(api().DPlayFile(file.c_str(), 0, 8), 1);
  EXPECT_EQ(api().DPlayFileCheck(8), 1);
  EXPECT_EQ(api().DPlayUpdate(), 1);
  EXPECT_GE(api().DGetZeit(8), 0);
  EXPECT_EQ(api().ASetPitch(6300), 1);
  EXPECT_EQ(api().RWavePause1(), 1);
  EXPECT_EQ(api().RWavePause2(), 1);
  // A close answers 0 when it closed something and 1 when there was nothing to close; DCloseAll
  // below does the same.
  EXPECT_EQ(api().DPlayFileClose(8), 0);
  EXPECT_EQ(api().DPlayFileClose(8), 1); // nothing left to close
  EXPECT_EQ(api().DPlayFileCheck(8), 0);
  EXPECT_EQ(api().RWaveGetTime(), 0);    // the arrangement has not played
  EXPECT_EQ(api().AGetTime(0), 0);
  EXPECT_EQ(api().DCloseAll(), 0);
  EXPECT_EQ(api().DCloseAll(), 1);
  EXPECT_EQ(api().ADSoff(), 1);
  EXPECT_EQ(api().DGetZeit(0), 0);
}

TEST_F(DsoundApiTest, FilesThatCannotPlayLeaveTheSlotClosed) {
  ASSERT_EQ(api().AInit(0) & ~2, 0);
  api().DStart(0);
  const std::string empty = (base / "empty.raw").string();
  std::ofstream(empty, std::ios::binary).close();
  // The cast gives the list one element type, const char*, which a bare nullptr would not allow.
  for (const char* name : {"/no/such/file.raw", empty.c_str(), static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(api().DPlayFile(name, 0, 9), 1);
    EXPECT_EQ(api().DPlayFileCheck(9), 0);
    EXPECT_EQ(api().DPlayFileClose(9), 1);
  }
}

TEST_F(DsoundApiTest, SlotNumbersOutsideTheTable) {
  ASSERT_EQ(api().AInit(0) & ~2, 0);
  const std::string file = soundFile("tone.raw", 1000);
  for (int32_t slot : {21, 22, 1000, INT_MAX, INT_MIN, -1}) {
    SCOPED_TRACE(slot);
    // An out-of-range slot answers 0, unlike a file that cannot play, which answers 1.
    EXPECT_EQ(api().DPlayFile(file.c_str(), 0, slot), 0);
    EXPECT_EQ(api().DPlayFileCheck(slot), 0);
    EXPECT_EQ(api().DPlayFileClose(slot), 1);
    api().DStart(slot);
    if (slot > 0) {
      EXPECT_EQ(api().DGetZeit(slot), 0);
    }
    EXPECT_GE(api().AGetTime(slot), 0);
  }
  EXPECT_EQ(api().DPlayUpdate(), 1);
}

} // namespace
