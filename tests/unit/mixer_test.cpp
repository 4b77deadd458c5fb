// The Linux mixer model through the platform calls: the default lines and
// controls, values that outlive the handles, replaced models (no mixer,
// missing sources, other ranges, channel counts, list controls), the checks on
// the records, and fault injection.
#include "platform/mixer.h"
#include "platform/posix/sim/mixer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace plat;

// Fixture over the simulated card. Its helpers build the zeroed records the mixer calls expect and
// check results with non-fatal expectations, so a helper whose call failed still returns its
// record and the test goes on.
class MixerTest : public ::testing::Test {
 protected:
  // Zero means no open handle. A test that closes it must reopen it or set it to 0, or TearDown
  // closes a dead handle.
  MixerHandle h = 0;

  void SetUp() override {
    // Control values outlive handles, so without a reset before the open a test would start with
    // what an earlier one had set.
    sim::resetMixer();
    ASSERT_EQ(mixerOpen(&h, 0), kMmOk);
  }
  void TearDown() override {
    if (h) mixerClose(h);
    sim::resetMixer();
  }

  // Pass the expected error as `want` to probe for an absent line; the record returned then
  // describes no line.
  MixerLine line(uint32_t componentType, MmResult want = kMmOk) {
    MixerLine l{};
    l.componentType = componentType;
    EXPECT_EQ(mixerGetLineInfo(h, &l, kMixerLineByComponentType), want);
    return l;
  }
  MixerLine source(uint32_t destination, uint32_t index) {
    MixerLine l{};
    l.destination = destination;
    l.source = index;
    EXPECT_EQ(mixerGetLineInfo(h, &l, kMixerLineBySource), kMmOk);
    return l;
  }
  MixerControl control(const MixerLine& l, uint32_t type, MmResult want = kMmOk) {
    MixerControl c{};
    MixerLineControls lc{l.lineId, type, 1, &c};
    EXPECT_EQ(mixerGetLineControls(h, &lc, kMixerControlsOneByType), want);
    return c;
  }
  MmResult get(const MixerControl& c, uint32_t channels, std::vector<uint32_t>* v) {
    // The item count goes into the record as 0 for a plain control, but the buffer still needs one
    // entry per channel. Two channels of a volume give 2 entries; one channel of a two-item list
    // also gives 2.
    const uint32_t items = c.flags & kMixerControlMultiple ? c.multipleItems : 0;
    // The filler makes an entry that the call did not write stand out in the comparison.
    v->assign(channels * (items ? items : 1), 0xEEEE);
    MixerControlDetails d{c.controlId, channels, items, 4, v->data()};
    return mixerGetControlDetails(h, &d, kMixerDetailsValue);
  }
  // Takes the values by copy because the record needs a pointer to writable entries. The caller
  // supplies channels times items of them, or one per channel for a plain control.
  MmResult set(const MixerControl& c, uint32_t channels, std::vector<uint32_t> v) {
    const uint32_t items = c.flags & kMixerControlMultiple ? c.multipleItems : 0;
    MixerControlDetails d{c.controlId, channels, items, 4, v.data()};
    return mixerSetControlDetails(h, &d);
  }
  // For list controls only: a plain control has no items and so no texts. The entry size here is
  // that of the text record, not the 4 bytes of a value.
  std::vector<std::string> names(const MixerControl& c, uint32_t channels) {
    std::vector<MixerListText> t(channels * c.multipleItems);
    MixerControlDetails d{c.controlId, channels, c.multipleItems, sizeof(MixerListText), t.data()};
    EXPECT_EQ(mixerGetControlDetails(h, &d, kMixerDetailsListText), kMmOk);
    std::vector<std::string> out;
    for (const MixerListText& e : t) out.push_back(e.name);
    return out;
  }
};

TEST_F(MixerTest, TheDefaultModel) {
  const MixerLine speakers = line(kMixerDstSpeakers);
  EXPECT_STREQ(speakers.name, "Speakers");
  EXPECT_EQ(speakers.connections, 1u);
  EXPECT_EQ(speakers.flags & kMixerLineSource, 0u);
  const MixerLine wave = source(speakers.destination, 0);
  EXPECT_EQ(wave.componentType, kMixerSrcWaveOut);
  EXPECT_STREQ(wave.name, "Wave");
  EXPECT_EQ(wave.channels, 2u);
  EXPECT_NE(wave.flags & kMixerLineSource, 0u);
  // Looking a line up by component type and by its place under a destination must lead to the same
  // id.
  EXPECT_EQ(line(kMixerSrcWaveOut).lineId, wave.lineId);
  const MixerControl volume = control(wave, kMixerControlVolume);
  EXPECT_EQ(volume.minimum, 0u);
  EXPECT_EQ(volume.maximum, 65535u);
  EXPECT_EQ(volume.flags, 0u);
  std::vector<uint32_t> v;
  ASSERT_EQ(get(volume, 2, &v), kMmOk);
  EXPECT_EQ(v, (std::vector<uint32_t>{49152, 49152}));

  const MixerLine rec = line(kMixerDstWaveIn);
  EXPECT_STREQ(rec.name, "Recording");
  ASSERT_EQ(rec.connections, 2u);
  const MixerLine mic = source(rec.destination, 0), lineIn = source(rec.destination, 1);
  EXPECT_EQ(mic.componentType, kMixerSrcMicrophone);
  EXPECT_EQ(lineIn.componentType, kMixerSrcLine);
  control(mic, kMixerControlVolume);
  control(lineIn, kMixerControlVolume);
  // The query for all controls needs a count equal to the line's own, so this is asserted before
  // the one-element array is used.
  ASSERT_EQ(rec.controls, 1u);
  MixerControl all[1];
  MixerLineControls lc{rec.lineId, 0, 1, all};
  ASSERT_EQ(mixerGetLineControls(h, &lc, kMixerControlsAll), kMmOk);
  EXPECT_EQ(all[0].type, kMixerControlMux);
  EXPECT_EQ(all[0].type & kMixerClassMask, kMixerClassList);
  EXPECT_EQ(all[0].flags, kMixerControlUniform | kMixerControlMultiple);
  ASSERT_EQ(all[0].multipleItems, 2u);
  EXPECT_EQ(names(all[0], 1), (std::vector<std::string>{"Line", "Microphone"}));
  // Each item names its source line.
  std::vector<MixerListText> t(2);
  // Built by hand because names() keeps only the text and drops the two parameters checked below.
  MixerControlDetails d{all[0].controlId, 1, 2, sizeof(MixerListText), t.data()};
  ASSERT_EQ(mixerGetControlDetails(h, &d, kMixerDetailsListText), kMmOk);
  // List order is not source order: item 0 is source 1 and item 1 is source 0. Code that selects a
  // source has to match on the line id rather than on the index.
  EXPECT_EQ(t[0].param1, lineIn.lineId);
  EXPECT_EQ(t[1].param1, mic.lineId);
  EXPECT_EQ(t[1].param2, kMixerSrcMicrophone);
  ASSERT_EQ(get(all[0], 1, &v), kMmOk);
  // One entry per item, 1 for the chosen one: "Line" is selected at the start.
  EXPECT_EQ(v, (std::vector<uint32_t>{1, 0}));
}

// Values stay like a card's over close and open; a one-channel write sets
// every channel; out-of-range values and a multiplexer with no or two items
// chosen are refused and change nothing.
TEST_F(MixerTest, ValuesRoundTripAndOutliveTheHandle) {
  // The control is looked up once and its id used again after the reopen, so ids must hold across
  // handles of the same model.
  const MixerControl wave = control(line(kMixerSrcWaveOut), kMixerControlVolume);
  ASSERT_EQ(set(wave, 2, {65535, 32767}), kMmOk);
  ASSERT_EQ(mixerClose(h), kMmOk);
  EXPECT_EQ(sim::mixerOpenHandles(), 0);
  ASSERT_EQ(mixerOpen(&h, 0), kMmOk);
  std::vector<uint32_t> v;
  ASSERT_EQ(get(wave, 2, &v), kMmOk);
  EXPECT_EQ(v, (std::vector<uint32_t>{65535, 32767}));
  // The channels differ at this point, which shows that a one-channel read gives the first channel
  // rather than a mean or a maximum.
  ASSERT_EQ(get(wave, 1, &v), kMmOk);
  EXPECT_EQ(v, (std::vector<uint32_t>{65535}));
  ASSERT_EQ(set(wave, 1, {100}), kMmOk);
  EXPECT_EQ(sim::mixerValues(kMixerSrcWaveOut, kMixerControlVolume),
            (std::vector<uint32_t>{100, 100}));
  // 65536 is one above the maximum. The 5 before it is valid, yet must not be stored: all values
  // are checked before the first is written.
  EXPECT_EQ(set(wave, 2, {5, 65536}), kMixerInvalidValue);
  EXPECT_EQ(sim::mixerValues(kMixerSrcWaveOut, kMixerControlVolume),
            (std::vector<uint32_t>{100, 100}));

  const MixerControl mux = control(line(kMixerDstWaveIn), kMixerControlMux);
  ASSERT_EQ(set(mux, 1, {0, 1}), kMmOk);
  EXPECT_EQ(sim::mixerValues(kMixerDstWaveIn, kMixerControlMux), (std::vector<uint32_t>{0, 1}));
  // Both refused writes differ from the stored {0, 1}, so a partly applied one would show in the
  // last check.
  EXPECT_EQ(set(mux, 1, {1, 1}), kMixerInvalidValue);
  EXPECT_EQ(set(mux, 1, {0, 0}), kMixerInvalidValue);
  EXPECT_EQ(sim::mixerValues(kMixerDstWaveIn, kMixerControlMux), (std::vector<uint32_t>{0, 1}));
}

// The records are checked as the multimedia calls check them.
TEST_F(MixerTest, RecordsAreChecked) {
  const MixerLine wave = line(kMixerSrcWaveOut);
  const MixerControl volume = control(wave, kMixerControlVolume);
  const MixerControl mux = control(line(kMixerDstWaveIn), kMixerControlMux);
  // Both buffers are larger than the biggest request in the table, two entries of 8 bytes for the
  // values, so a bad record cannot make a call run past them.
  uint32_t v[8] = {};
  MixerListText t[8];
  struct Case {
    const char* name;
    MixerControlDetails d;
    uint32_t flags;
    MmResult want;
  } cases[] = {
      {"unknown control", {999, 1, 0, 4, v}, kMixerDetailsValue, kMixerInvalidControl},
      {"three channels of two",
       {volume.controlId, 3, 0, 4, v},
       kMixerDetailsValue,
       kMmInvalidParam},
      {"two channels of a uniform control",
       {mux.controlId, 2, 2, 4, v},
       kMixerDetailsValue,
       kMmInvalidParam},
      {"items on a plain control",
       {volume.controlId, 2, 2, 4, v},
       kMixerDetailsValue,
       kMmInvalidParam},
      {"wrong item count", {mux.controlId, 1, 3, 4, v}, kMixerDetailsValue, kMmInvalidParam},
      {"wrong entry size", {volume.controlId, 2, 0, 8, v}, kMixerDetailsValue, kMmInvalidParam},
      {"no entries", {volume.controlId, 2, 0, 4, nullptr}, kMixerDetailsValue, kMmInvalidParam},
      {"texts of a volume",
       {volume.controlId, 1, 0, sizeof(MixerListText), t},
       kMixerDetailsListText,
       kMmInvalidParam},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mixerGetControlDetails(h, &c.d, c.flags), c.want);
    // Only values can be written, so the list text case is tried on the read alone; the other
    // records must be refused alike by both calls.
    if (c.flags == kMixerDetailsValue) {
      EXPECT_EQ(mixerSetControlDetails(h, &c.d), c.want);
    }
  }
  MixerLine missing{};
  missing.componentType = kMixerSrcCompactDisc;
  EXPECT_EQ(mixerGetLineInfo(h, &missing, kMixerLineByComponentType), kMixerInvalidLine);
  missing.destination = 0;
  // The speakers have a single source, so index 1 is the first one past the end.
  missing.source = 1;
  EXPECT_EQ(mixerGetLineInfo(h, &missing, kMixerLineBySource), kMixerInvalidLine);
  control(wave, kMixerControlMux, kMixerInvalidControl);
  MixerControl two[2];
  // The wave line has one control; asking for two is refused rather than answered with fewer.
  MixerLineControls lc{wave.lineId, 0, 2, two};
  EXPECT_EQ(mixerGetLineControls(h, &lc, kMixerControlsAll), kMmInvalidParam);
  lc.lineId = 12345;
  // The count is put right again so that the unknown line id is the only thing wrong.
  lc.count = 1;
  EXPECT_EQ(mixerGetLineControls(h, &lc, kMixerControlsAll), kMixerInvalidLine);
  // The failed open must leave the handle in `h` alone, since the close below still needs it.
  EXPECT_EQ(mixerOpen(&h, 1), kMmBadDeviceId);
  const MixerHandle old = h;
  ASSERT_EQ(mixerClose(h), kMmOk);
  h = 0;
  // The record still asks for a line that does not exist, so this result also shows that the
  // handle is checked before the line.
  EXPECT_EQ(mixerGetLineInfo(old, &missing, kMixerLineByComponentType), kMmInvalidHandle);
  EXPECT_EQ(mixerClose(old), kMmInvalidHandle);
}

// Replaced models: what a test of the volume and source calls needs to meet.
TEST_F(MixerTest, ReplacedModels) {
  sim::MixerModel none;
  none.present = false;
  sim::setMixerModel(none);
  MixerHandle other = 0;
  EXPECT_EQ(mixerOpen(&other, 0), kMmBadDeviceId);
  MixerLine l{};
  EXPECT_EQ(mixerGetLineInfo(h, &l, kMixerLineByComponentType),
            kMmInvalidHandle); // the card went away
  // Bringing a card back does not revive handles opened before it went away; the old one stays
  // invalid below.
  sim::setMixerModel(sim::defaultMixerModel());
  ASSERT_EQ(mixerOpen(&other, 0), kMmOk);
  EXPECT_NE(other, h); // an old handle never comes back
  EXPECT_EQ(mixerClose(h), kMmInvalidHandle);

  // No wave source, a CD line in its place; a 4-channel microphone with a
  // range that does not start at 0; a two-channel multiple-choice list.
  sim::MixerModel m = sim::defaultMixerModel();
  sim::MixerControlModel cdVolume;
  cdVolume.type = kMixerControlVolume;
  // Replaces the source in place, so the speakers keep one connection while a lookup of the wave
  // line fails.
  m.destinations[0].sources[0] = {kMixerSrcCompactDisc, "CD", 2, {cdVolume}};
  sim::MixerControlModel micVolume;
  micVolume.type = kMixerControlVolume;
  micVolume.minimum = 1000;
  micVolume.maximum = 5000;
  micVolume.value = 3000;
  m.destinations[1].sources[0] = {kMixerSrcMicrophone, "Microphone", 4, {micVolume}};
  sim::MixerControlModel select;
  select.type = kMixerControlMixer;
  // Without the uniform flag the items are set per channel, which is why the calls below may pass
  // two channels.
  select.flags = kMixerControlMultiple;
  select.maximum = 1;
  // Bit i selects item i: 0b101 chooses items 0 and 2, read back over two channels as {1, 1, 0, 0,
  // 1, 1}.
  select.value = 0b101;
  select.items[0] = "Line";
  select.items[1] = "MIC in";
  select.items[2] = "CD";
  m.destinations[1].line.controls[0] = select;
  sim::setMixerModel(m);
  ASSERT_EQ(mixerOpen(&h, 0), kMmOk);

  EXPECT_EQ(line(kMixerDstSpeakers).connections, 1u);
  line(kMixerSrcWaveOut, kMixerInvalidLine);
  const MixerControl mic = control(line(kMixerSrcMicrophone), kMixerControlVolume);
  EXPECT_EQ(mic.minimum, 1000u);
  EXPECT_EQ(mic.maximum, 5000u);
  std::vector<uint32_t> v;
  ASSERT_EQ(get(mic, 4, &v), kMmOk);
  EXPECT_EQ(v, (std::vector<uint32_t>(4, 3000)));
  // 999 is one below the minimum. The next write uses both ends of the range, 5000 and 1000, which
  // are allowed.
  EXPECT_EQ(set(mic, 4, {999, 3000, 3000, 3000}), kMixerInvalidValue);
  ASSERT_EQ(set(mic, 4, {5000, 3000, 3000, 1000}), kMmOk);
  EXPECT_EQ(sim::mixerValues(kMixerSrcMicrophone, kMixerControlVolume),
            (std::vector<uint32_t>{5000, 3000, 3000, 1000}));

  const MixerLine rec = line(kMixerDstWaveIn);
  MixerControl all[1];
  MixerLineControls lc{rec.lineId, 0, 1, all};
  ASSERT_EQ(mixerGetLineControls(h, &lc, kMixerControlsAll), kMmOk);
  ASSERT_EQ(all[0].type, kMixerControlMixer);
  ASSERT_EQ(all[0].multipleItems, 3u);
  // Item by item, the channels of an item side by side.
  EXPECT_EQ(names(all[0], 2),
            (std::vector<std::string>{"Line", "Line", "MIC in", "MIC in", "CD", "CD"}));
  ASSERT_EQ(get(all[0], 2, &v), kMmOk);
  EXPECT_EQ(v, (std::vector<uint32_t>{1, 1, 0, 0, 1, 1}));
  // Several items may be chosen, or none.
  ASSERT_EQ(set(all[0], 2, {1, 1, 1, 1, 0, 0}), kMmOk);
  ASSERT_EQ(set(all[0], 2, {0, 0, 0, 0, 0, 0}), kMmOk);
  // A one-channel write spreads each item over both channels: {0, 1, 1} is stored as {0, 0, 1, 1,
  // 1, 1}.
  ASSERT_EQ(set(all[0], 1, {0, 1, 1}), kMmOk);
  EXPECT_EQ(sim::mixerValues(kMixerDstWaveIn, kMixerControlMixer),
            (std::vector<uint32_t>{0, 0, 1, 1, 1, 1}));

  // A one-channel line.
  m = sim::defaultMixerModel();
  // With one channel the volume has a single entry, so callers must size their buffers from the
  // line's channel count rather than assume two.
  m.destinations[0].sources[0].channels = 1;
  sim::setMixerModel(m);
  ASSERT_EQ(mixerOpen(&h, 0), kMmOk);
  const MixerLine wave = line(kMixerSrcWaveOut);
  EXPECT_EQ(wave.channels, 1u);
  ASSERT_EQ(get(control(wave, kMixerControlVolume), 1, &v), kMmOk);
  EXPECT_EQ(v, (std::vector<uint32_t>{49152}));
}

// Each call, failed, returns the armed result and changes nothing.
TEST_F(MixerTest, AFailedCallDoesNothing) {
  const MixerControl wave = control(line(kMixerSrcWaveOut), kMixerControlVolume);
  // Values unlike the model's 49152, so a failed read that still filled the buffer, or a failed
  // write that still stored it, would be seen.
  std::vector<uint32_t> v{1, 2};
  MixerControlDetails d{wave.controlId, 2, 0, 4, v.data()};
  MixerLine l{};
  l.componentType = kMixerDstWaveIn;
  MixerControl c{};
  // A marker id that the failed query must leave in place.
  c.controlId = 4242;
  MixerLineControls lc{line(kMixerSrcWaveOut).lineId, kMixerControlVolume, 1, &c};
  struct Case {
    sim::Op op;
    // The calls capture the records by reference, so the loop can inspect them after a failure and
    // the last loop can run them again unchanged.
    std::function<MmResult()> call;
  } cases[] = {
      {sim::Op::MixerGetLineInfo,
       [&] { return mixerGetLineInfo(h, &l, kMixerLineByComponentType); }},
      {sim::Op::MixerGetLineControls,
       [&] { return mixerGetLineControls(h, &lc, kMixerControlsOneByType); }},
      {sim::Op::MixerGetControlDetails,
       [&] { return mixerGetControlDetails(h, &d, kMixerDetailsValue); }},
      {sim::Op::MixerSetControlDetails, [&] { return mixerSetControlDetails(h, &d); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(static_cast<int>(k.op));
    // Arms one failure with 77 as its result. Without a third argument, as below, the call answers
    // kMmError.
    sim::failNext(k.op, 1, 77);
    EXPECT_EQ(k.call(), 77u);
    EXPECT_EQ(l.lineId, 0u);
    EXPECT_EQ(c.controlId, 4242u);
    EXPECT_EQ(v, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(sim::mixerValues(kMixerSrcWaveOut, kMixerControlVolume),
              (std::vector<uint32_t>{49152, 49152}));
  }
  // A failed close leaves the handle open. The final loop relies on this, as its calls still go
  // through `h`, and TearDown then closes it.
  sim::failNext(sim::Op::MixerClose, 1);
  EXPECT_EQ(mixerClose(h), kMmError);
  EXPECT_EQ(sim::mixerOpenHandles(), 1);
  // A count of -1 fails every open until the faults are cleared, hence two attempts.
  sim::failNext(sim::Op::MixerOpen, -1);
  MixerHandle other = 0;
  EXPECT_EQ(mixerOpen(&other, 0), kMmError);
  EXPECT_EQ(mixerOpen(&other, 0), kMmError);
  EXPECT_EQ(other, 0);
  sim::clearFaults();
  // The fixture's open and the two failed ones make 3: failed calls are counted, and clearing the
  // faults keeps the count.
  EXPECT_EQ(sim::callCount(sim::Op::MixerOpen), 3u); // with the fixture's
  // Every call works again.
  for (const Case& k : cases) EXPECT_EQ(k.call(), kMmOk);
}

} // namespace
