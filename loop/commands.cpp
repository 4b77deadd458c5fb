// The effect commands: a keyword and a value move a slider or a switch of the
// effect chain, change the loop's pitch, tempo or modes, arm or finish the
// capture of a slot, or, for any text not in the table, name the file the
// capture goes into or, with none armed, the WAV file the processed loop is
// rendered into.
#include "base/keyword.h"
#include "capture/capture.h"
#include "dsound/dsound.h"
#include "fx/fx.h"
#include "loop/loop.h"

#include <climits>
#include <cstring>

namespace kvo {

namespace {

enum class Action : uint8_t {
  Taste,      // stretch from the pitch table, 0..24 semitone steps
  Slider,     // stores the value in its parameter slot
  EchoSwitch, // switching the echo off clears its line
  RobotSwitch,
  LoopMode,
  PlayMatrix,
  MatrixMode,
  StretchMode,
  KonvertMode,
  RecordOn,  // the slot to capture, 0 for none
  RecordOff, // finishes the capture
  Stretch,
  MetroStart, // the click at a tempo, in step with the loop
  MetroStop,
  RecMode,    // the count-in's mode; 0 also forgets the latency and the duplex test
  GetVersatz, // answers the measured latency offset
};

struct Command {
  const char* keyword;
  Action action;
  int32_t slot; // of a slider or switch
};

// In the order they are compared.
constexpr Command kCommands[] = {
    {"Taste", Action::Taste, 0},
    {"CutOff", Action::Slider, SlotCutOff},
    {"Resonance", Action::Slider, SlotResonance},
    {"OverDrive", Action::Slider, SlotOverDrive},
    {"FilterVolume", Action::Slider, SlotFilterVolume},
    {"EchoTime", Action::Slider, SlotEchoTime},
    {"FeedBack", Action::Slider, SlotFeedBack},
    {"EchoVolume", Action::Slider, SlotEchoVolume},
    {"RobotColor", Action::Slider, SlotRobotColor},
    {"RobotVolume", Action::Slider, SlotRobotVolume},
    {"Distortion1", Action::Slider, SlotDistortion1},
    {"Distortion2", Action::Slider, SlotDistortion2},
    {"SampleVolume", Action::Slider, SlotSampleVolume},
    {"FilterLed", Action::Slider, SlotFilterLed},
    {"EchoLed", Action::EchoSwitch, SlotEchoLed},
    {"DistortionLed", Action::Slider, SlotDistortionLed},
    {"VolLed", Action::Slider, SlotVolLed},
    {"RoboLed", Action::RobotSwitch, SlotRoboLed},
    {"LoopMode", Action::LoopMode, 0},
    {"PlayMatrix", Action::PlayMatrix, 0},
    {"MatrixMode", Action::MatrixMode, 0},
    {"MetroStart", Action::MetroStart, 0},
    {"MetroStop", Action::MetroStop, 0},
    {"StretchMode", Action::StretchMode, 0},
    {"KonvertMode", Action::KonvertMode, 0},
    {"RecordAn", Action::RecordOn, 0},
    {"RecordAus", Action::RecordOff, 0},
    {"StretchRegler", Action::Stretch, 0},
    {"RecMode", Action::RecMode, 0},
    {"GetVersatz", Action::GetVersatz, 0},
};

constexpr int32_t kPitchSteps = 24;  // "Taste" 0..24, 12 is unison
constexpr int64_t kClickTempo = 140; // beats per minute of the click file

// Switching a delay stage off clears its line, so that switching it on
// again starts from silence.
void setSwitch(int32_t slot, int32_t value, void (*clearLine)()) {
  if (eng.core.paramBlock[slot] != 0 && value == 0 && engineReady()) clearLine();
  eng.core.paramBlock[slot] = value;
}

// The loop restarts from its file as it is, in the modes now set.
int32_t reloadLoop() { return RWaveLaden("", kReloadLoop, 0, 0, 0) == 0 ? 1 : 0; }

int32_t run(const Command& c, int32_t value) {
  LoopState& l = eng.loop;
  switch (c.action) {
    case Action::Taste:
      if (value < 0 || value > kPitchSteps) return 0; // outside the table: refused
      l.stretch = static_cast<int32_t>(eng.core.pitchTable[kPitchSteps - value]);
      return 1;
    case Action::Slider:
      eng.core.paramBlock[c.slot] = value;
      return 1;
    case Action::EchoSwitch:
      setSwitch(c.slot, value, RClearEchoLine);
      return 1;
    case Action::RobotSwitch:
      setSwitch(c.slot, value, RClearRobotLine);
      return 1;
    case Action::LoopMode:
      l.loopMode = value;
      if (l.loaded != 1) return 1;
      RWaveStop();
      return reloadLoop();
    case Action::PlayMatrix:
      return RBuildPlayMatrix(value);
    case Action::MatrixMode: {
      // The matrix's bars are the loop's length; with none (0 or below) the
      // loop file's whole samples are. More than 32 bits of bytes is refused.
      const int64_t m = int64_t(eng.core.paramBlock[kParamMatrixBars]) * kBarBytesMono;
      if (m > INT32_MAX) return 0;
      l.matrixMarker = kMatrixModeMarker;
      l.matrixLength = m > 0 ? static_cast<int32_t>(m) : 0;
      const int32_t length = m > 0 ? static_cast<int32_t>(m) : l.loaded == 1 ? l.viewBytes & ~1 : 0;
      if (length > 0) {
        l.length = length;
        eng.sound.slots[LoopSlot].dataLength = length;
      }
      return 1;
    }
    case Action::MetroStart:
      // The click is recorded at 140 beats per minute; a tempo that asks for
      // a rate the device cannot play leaves the slot's rate as it was.
      DSetMetronomeRate(int64_t(value) * kDefaultFrequency / kClickTempo);
      RStartMetronome(LoopSlot);
      return 1;
    case Action::MetroStop:
      RStopMetronome();
      return 1;
    case Action::StretchMode:
      RSetStretchMode(value);
      return 1;
    case Action::KonvertMode:
      l.konvertMode = value;
      return 1;
    case Action::RecordOn:
      RArmCapture(value);
      return 1;
    case Action::RecordOff:
      RFinishCapture();
      return 1;
    case Action::Stretch:
      l.stretch = value;
      return 1;
    case Action::RecMode: {
      // The latency values are AGetTime's, measured under RecordLock.
      LockScope lock(RecordLock);
      eng.record.countInMode = value;
      if (value == 0) {
        ArrangeGroup& a = eng.arrange;
        a.latencyOffset = 0;
        a.lastOffset = 0;
        a.lastCaptureBytes = 0;
        a.lastPlayBytes = 0;
        eng.record.duplexResult = 0;
      }
      return 1;
    }
    case Action::GetVersatz: {
      LockScope lock(RecordLock);
      return eng.arrange.latencyOffset;
    }
  }
  return 0;
}

// Any other text names the file the processed loop is rendered into: the
// loop is reloaded with renderToFile set, which renders instead of playing,
// and unloaded. 0 when no file was rendered (a path that does not fit, no
// loop file, an export running, a file that could not be written whole). The
// name is forgotten afterwards, so no capture appends to the rendered file.
int32_t renderIntoFile(const char* path) {
  LoopState& l = eng.loop;
  if (!RSetCaptureFileName(path)) return 0;
  // Unloading ends matrix mode; the render is of the loop as it was heard,
  // and the mode stays as it was for the next load.
  const int32_t marker = l.matrixMarker, matrixLength = l.matrixLength;
  l.renderToFile = 1;
  RWaveStop();
  l.matrixMarker = marker;
  l.matrixLength = matrixLength;
  const int32_t rendered = reloadLoop();
  l.renderToFile = 0;
  RWaveStop();
  l.matrixMarker = marker;
  l.matrixLength = matrixLength;
  RClearCaptureFileName();
  return rendered;
}

// With a capture armed the text names its file instead. 0 when the path does
// not fit (refused whole: nothing changes) or the file could not be made.
int32_t pathCommand(const char* path) {
  if (RCapturedSlot() == 0) return renderIntoFile(path);
  eng.loop.renderToFile = 0;
  return RCreateCaptureFile(path) ? 1 : 0;
}

} // namespace

int32_t REffekt(const char* keyword, int32_t value) {
  // No keyword is no command: nothing to do, nothing failed.
  if (!keyword) return 1;
  for (const Command& c : kCommands)
    if (sameKeyword(keyword, c.keyword)) return run(c, value);
  return pathCommand(keyword);
}

} // namespace kvo
