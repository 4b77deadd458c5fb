// The mixer on Windows: forwarding to the multimedia mixer calls, with the
// records converted to and from the system's.
#include "platform/mixer.h"

#include <windows.h>
// After windows.h, which it needs.
#include <mmsystem.h>
// The system's names for the text-taking calls are macros; the forwarding
// below calls their "A" forms by name.
#undef mixerGetLineInfo
#undef mixerGetLineControls
#undef mixerGetControlDetails

#include <cstring>

namespace plat {

static_assert(sizeof(MixerListText) == sizeof(MIXERCONTROLDETAILS_LISTTEXTA));
static_assert(kMixerLineBySource == MIXER_GETLINEINFOF_SOURCE &&
              kMixerLineByComponentType == MIXER_GETLINEINFOF_COMPONENTTYPE);
static_assert(kMixerControlsAll == MIXER_GETLINECONTROLSF_ALL &&
              kMixerControlsOneByType == MIXER_GETLINECONTROLSF_ONEBYTYPE);
static_assert(kMixerDetailsValue == MIXER_GETCONTROLDETAILSF_VALUE &&
              kMixerDetailsListText == MIXER_GETCONTROLDETAILSF_LISTTEXT);
static_assert(kMixerDstSpeakers == MIXERLINE_COMPONENTTYPE_DST_SPEAKERS &&
              kMixerDstWaveIn == MIXERLINE_COMPONENTTYPE_DST_WAVEIN &&
              kMixerSrcLine == MIXERLINE_COMPONENTTYPE_SRC_LINE &&
              kMixerSrcMicrophone == MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE &&
              kMixerSrcCompactDisc == MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC &&
              kMixerSrcWaveOut == MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT);
static_assert(kMixerControlVolume == MIXERCONTROL_CONTROLTYPE_VOLUME &&
              kMixerControlSingleSelect == MIXERCONTROL_CONTROLTYPE_SINGLESELECT &&
              kMixerControlMux == MIXERCONTROL_CONTROLTYPE_MUX &&
              kMixerControlMultipleSelect == MIXERCONTROL_CONTROLTYPE_MULTIPLESELECT &&
              kMixerControlMixer == MIXERCONTROL_CONTROLTYPE_MIXER &&
              kMixerClassList == MIXERCONTROL_CT_CLASS_LIST &&
              kMixerControlUniform == MIXERCONTROL_CONTROLF_UNIFORM &&
              kMixerControlMultiple == MIXERCONTROL_CONTROLF_MULTIPLE);
static_assert(kMixerInvalidLine == MIXERR_INVALLINE &&
              kMixerInvalidControl == MIXERR_INVALCONTROL &&
              kMixerInvalidValue == MIXERR_INVALVALUE);

namespace {

// Controls of one line converted at once.
constexpr uint32_t kMaxControls = 32;

HMIXEROBJ asMixer(MixerHandle h) { return reinterpret_cast<HMIXEROBJ>(h); }

void fromSystem(const MIXERCONTROLA& c, MixerControl* out) {
  out->controlId = c.dwControlID;
  out->type = c.dwControlType;
  out->flags = c.fdwControl;
  out->multipleItems = c.cMultipleItems;
  std::memcpy(out->shortName, c.szShortName, sizeof out->shortName);
  std::memcpy(out->name, c.szName, sizeof out->name);
  out->shortName[sizeof out->shortName - 1] = 0;
  out->name[sizeof out->name - 1] = 0;
  out->minimum = c.Bounds.dwMinimum;
  out->maximum = c.Bounds.dwMaximum;
  out->steps = c.Metrics.cSteps;
}

void toSystem(const MixerControlDetails& d, MIXERCONTROLDETAILS* out) {
  std::memset(out, 0, sizeof *out);
  out->cbStruct = sizeof *out;
  out->dwControlID = d.controlId;
  out->cChannels = d.channels;
  out->cMultipleItems = d.multipleItems;
  out->cbDetails = d.detailBytes;
  out->paDetails = d.details;
}

} // namespace

MmResult mixerOpen(MixerHandle* out, uint32_t device) {
  if (!out) return kMmInvalidParam;
  HMIXER h = nullptr;
  const MMRESULT r = ::mixerOpen(&h, device, 0, 0, MIXER_OBJECTF_MIXER);
  if (r == MMSYSERR_NOERROR) *out = reinterpret_cast<MixerHandle>(h);
  return r;
}

MmResult mixerClose(MixerHandle h) { return ::mixerClose(reinterpret_cast<HMIXER>(h)); }

MmResult mixerGetLineInfo(MixerHandle h, MixerLine* line, uint32_t flags) {
  if (!line) return kMmInvalidParam;
  MIXERLINEA l;
  std::memset(&l, 0, sizeof l);
  l.cbStruct = sizeof l;
  l.dwDestination = line->destination;
  l.dwSource = line->source;
  l.dwComponentType = line->componentType;
  const MMRESULT r = ::mixerGetLineInfoA(asMixer(h), &l, flags | MIXER_OBJECTF_HMIXER);
  if (r != MMSYSERR_NOERROR) return r;
  line->destination = l.dwDestination;
  line->source = l.dwSource;
  line->lineId = l.dwLineID;
  line->flags = l.fdwLine;
  line->componentType = l.dwComponentType;
  line->channels = l.cChannels;
  line->connections = l.cConnections;
  line->controls = l.cControls;
  std::memcpy(line->shortName, l.szShortName, sizeof line->shortName);
  std::memcpy(line->name, l.szName, sizeof line->name);
  line->shortName[sizeof line->shortName - 1] = 0;
  line->name[sizeof line->name - 1] = 0;
  return kMmOk;
}

MmResult mixerGetLineControls(MixerHandle h, MixerLineControls* lc, uint32_t flags) {
  if (!lc || !lc->controls || lc->count == 0) return kMmInvalidParam;
  if (lc->count > kMaxControls) return kMmNoMemory;
  MIXERCONTROLA controls[kMaxControls];
  std::memset(controls, 0, sizeof controls);
  for (uint32_t i = 0; i < lc->count; ++i) controls[i].cbStruct = sizeof controls[i];
  MIXERLINECONTROLSA q;
  std::memset(&q, 0, sizeof q);
  q.cbStruct = sizeof q;
  q.dwLineID = lc->lineId;
  q.dwControlType = lc->controlType;
  q.cControls = lc->count;
  q.cbmxctrl = sizeof controls[0];
  q.pamxctrl = controls;
  const MMRESULT r = ::mixerGetLineControlsA(asMixer(h), &q, flags | MIXER_OBJECTF_HMIXER);
  if (r != MMSYSERR_NOERROR) return r;
  const uint32_t filled = flags == kMixerControlsOneByType ? 1 : lc->count;
  for (uint32_t i = 0; i < filled; ++i) fromSystem(controls[i], &lc->controls[i]);
  return kMmOk;
}

MmResult mixerGetControlDetails(MixerHandle h, MixerControlDetails* details, uint32_t flags) {
  if (!details) return kMmInvalidParam;
  MIXERCONTROLDETAILS d;
  toSystem(*details, &d);
  return ::mixerGetControlDetailsA(asMixer(h), &d, flags | MIXER_OBJECTF_HMIXER);
}

MmResult mixerSetControlDetails(MixerHandle h, const MixerControlDetails* details) {
  if (!details) return kMmInvalidParam;
  MIXERCONTROLDETAILS d;
  toSystem(*details, &d);
  return ::mixerSetControlDetails(asMixer(h), &d,
                                  MIXER_SETCONTROLDETAILSF_VALUE | MIXER_OBJECTF_HMIXER);
}

} // namespace plat
