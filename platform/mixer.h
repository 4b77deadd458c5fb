// The audio mixer, shaped after the multimedia mixer calls: open and close a
// mixer device, line information (a destination or source line by component
// type, a source line by its destination and index), the controls of a line
// (one by type, or all), and control details (values, and the item names of
// list controls). Results are multimedia result codes (waveout.h), 0 on
// success. On Linux a model of lines and controls whose values persist for the
// process, like a sound card's (platform/posix/sim/mixer.h replaces it in tests).
#pragma once

#include "platform/waveout.h"

#include <cstdint>

namespace plat {

using MixerHandle = intptr_t;

constexpr MmResult kMixerInvalidLine = 1024;
constexpr MmResult kMixerInvalidControl = 1025;
constexpr MmResult kMixerInvalidValue = 1026;

// Component types of lines.
constexpr uint32_t kMixerDstSpeakers = 4;
constexpr uint32_t kMixerDstWaveIn = 7;
constexpr uint32_t kMixerSrcLine = 0x1002;
constexpr uint32_t kMixerSrcMicrophone = 0x1003;
constexpr uint32_t kMixerSrcCompactDisc = 0x1005;
constexpr uint32_t kMixerSrcWaveOut = 0x1008;

// Line flags.
constexpr uint32_t kMixerLineActive = 0x1;
constexpr uint32_t kMixerLineSource = 0x80000000u;

// Control types, their class and flags.
constexpr uint32_t kMixerControlVolume = 0x50030001u;
constexpr uint32_t kMixerControlSingleSelect = 0x70010000u;
constexpr uint32_t kMixerControlMux = 0x70010001u;
constexpr uint32_t kMixerControlMultipleSelect = 0x71010000u;
constexpr uint32_t kMixerControlMixer = 0x71010001u;
constexpr uint32_t kMixerClassMask = 0xF0000000u;
constexpr uint32_t kMixerClassList = 0x70000000u;
constexpr uint32_t kMixerControlUniform = 0x1;  // one value for every channel
constexpr uint32_t kMixerControlMultiple = 0x2; // a value per item (list controls)

// mixerGetLineInfo: by the destination and source index given in the record,
// or the first line (destinations first) of the component type given.
constexpr uint32_t kMixerLineBySource = 1;
constexpr uint32_t kMixerLineByComponentType = 3;
// mixerGetLineControls.
constexpr uint32_t kMixerControlsAll = 0;
constexpr uint32_t kMixerControlsOneByType = 2;
// mixerGetControlDetails.
constexpr uint32_t kMixerDetailsValue = 0;
constexpr uint32_t kMixerDetailsListText = 1;

// MIXERLINE, the fields the engine uses.
struct MixerLine {
  uint32_t destination; // in for kMixerLineBySource
  uint32_t source;      // in for kMixerLineBySource
  uint32_t lineId;
  uint32_t flags;         // kMixerLine* bits
  uint32_t componentType; // in for kMixerLineByComponentType
  uint32_t channels;
  uint32_t connections; // a destination's source count
  uint32_t controls;
  char shortName[16];
  char name[64];
};

// MIXERCONTROL, the fields the engine uses; bounds unsigned.
struct MixerControl {
  uint32_t controlId;
  uint32_t type;
  uint32_t flags;         // kMixerControlUniform, kMixerControlMultiple
  uint32_t multipleItems; // the item count of a control with kMixerControlMultiple
  char shortName[16];
  char name[64];
  uint32_t minimum;
  uint32_t maximum;
  uint32_t steps;
};

// MIXERLINECONTROLS: the line, the type asked for (one by type), and `count`
// records at `controls` (all: exactly the line's control count).
struct MixerLineControls {
  uint32_t lineId;
  uint32_t controlType;
  uint32_t count;
  MixerControl* controls;
};

// MIXERCONTROLDETAILS_LISTTEXT, 72 bytes: the item's source line id and
// component type, and its name.
struct MixerListText {
  uint32_t param1;
  uint32_t param2;
  char name[64];
};
static_assert(sizeof(MixerListText) == 72);

// MIXERCONTROLDETAILS. `channels` is the line's channel count, or 1 to treat
// the control as uniform (a read gives the first channel, a write sets all);
// `multipleItems` is the control's item count for a control with
// kMixerControlMultiple, else 0. `details` holds channels x items entries (x 1
// without items): uint32_t values (detailBytes 4) or MixerListText records
// (detailBytes 72). The Linux model lays them out item by item, the channels
// of an item side by side.
struct MixerControlDetails {
  uint32_t controlId;
  uint32_t channels;
  uint32_t multipleItems;
  uint32_t detailBytes;
  void* details;
};

// device: 0 (the only one the engine uses).
MmResult mixerOpen(MixerHandle* out, uint32_t device);
MmResult mixerClose(MixerHandle h);
MmResult mixerGetLineInfo(MixerHandle h, MixerLine* line, uint32_t flags);
MmResult mixerGetLineControls(MixerHandle h, MixerLineControls* controls, uint32_t flags);
MmResult mixerGetControlDetails(MixerHandle h, MixerControlDetails* details, uint32_t flags);
// Values only. A value outside the control's bounds (or, on a single-choice
// list, a channel without exactly one item chosen) is refused and nothing is
// written.
MmResult mixerSetControlDetails(MixerHandle h, const MixerControlDetails* details);

} // namespace plat
