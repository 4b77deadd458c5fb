// Track stream reader: clip starts, header rules, refills, reuse, skips,
// lateness and bad clips. The tests drive the reader directly; the worker
// stays idle because the player is never started here.
#include "support/clip_files.h"
#include "support/engine_fixture.h"

#include <functional>
#include <optional>
#include <string>

using namespace kvo;
using namespace clipfiles;

namespace {

// Fixture that plays both sides of a track by hand: pickAll starts queued clips, take stands in
// for the kernels that consume the data, and drain alternates take with the refill. Since no
// worker pass runs in between, a track's state changes only when a test makes one of these calls.
class StreamTest : public EngineTest {
protected:
  Track& track(int i) { return eng.arrange.tracks[i]; }
  std::string file(const std::string& name, const Bytes& b) {
    const std::string path = dir + name;
    writeFile(path, b);
    return path;
  }
  // Starts clips as the start request does, until nothing more starts.
  void pickAll() {
    // A return of 1 does not mean that a clip plays: a dropped clip also returns 1, so the loop
    // goes on past bad clips to the ones queued behind them. The guard ends the loop after 100
    // calls, so a reader that never settles fails the test instead of hanging it.
    for (int guard = 0; guard < 100 && APickNextClip() == 1; ++guard) {
    }
  }
  // What the kernels would read of the track's current data, consumed.
  Bytes take(Track& t) {
    const uint8_t* p = eng.arrange.trackRegionBlock;
    // readPos and dataStart are both offsets into the one block shared by the tracks, while fill
    // counts from dataStart. Right after a start, readPos already stands past the clip's header,
    // so the bytes returned are sample data only.
    Bytes out(p + t.data.readPos, p + t.data.dataStart + t.data.fill);
    // Moving readPos to the end of the filled part marks the data as used up. The next
    // AFillTrackRings then either reads more or lets the track go idle.
    t.data.readPos = t.data.dataStart + t.data.fill;
    return out;
  }
  // Everything the track delivers from now on, refilling as it runs dry.
  Bytes drain(Track& t) {
    Bytes all;
    for (int guard = 0; guard < 1000; ++guard) {
      // The data is taken before the state is tested, because the last refill leaves its bytes in
      // the area and changes the state to Buffered in the same call. Testing first would lose that
      // last part.
      const Bytes part = take(t);
      all.insert(all.end(), part.begin(), part.end());
      if (t.state != Streaming) break;
      AFillTrackRings(0);
    }
    return all;
  }
  int pending(const Track& t) {
    // The ring size is added so that the difference stays positive once writeIndex has wrapped:
    // with readIndex on the last entry and writeIndex at 1, the result is 2.
    return (t.writeIndex - t.readIndex + kClipRingEntries) % kClipRingEntries;
  }
};

// Returns at most n bytes from `from` on, cut at the end of b. `from` must not exceed b.size(), or
// the unsigned subtraction wraps round.
Bytes slice(const Bytes& b, size_t from, size_t n = SIZE_MAX) {
  n = std::min(n, b.size() - from);
  return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + n));
}

// A "tP" clip: header with a length field of b bytes, start value, payload.
Bytes codedClip(uint8_t b, int16_t start, const Bytes& payload) {
  // The header takes 12 + b bytes, so b = 3 puts the start value at 13 and the payload at 15. The
  // length field at 6 + b stays zero here.
  Bytes c(12 + b + payload.size());
  c[0] = 't';
  c[1] = 'P';
  c[4] = b;
  put16(c, 10 + b, static_cast<uint16_t>(start));
  std::copy(payload.begin(), payload.end(), c.begin() + 12 + b);
  return c;
}

} // namespace

TEST_F(StreamTest, RiffHeaderRules) {
  init();
  const Bytes d40k = pattern(40000);
  // Builds one case: every clip starts from the same 40000 data bytes in the default format, and
  // the edit changes only the fields the case is about.
  auto wav = [&](auto edit) {
    Wav w;
    w.data = d40k;
    edit(w);
    return w;
  };
  const struct Case {
    const char* what;
    Wav w;
    uint32_t flags;
    // The length counts from the start of the file, header included: 44 + 40000 = 40044, or 46 +
    // 40000 with the format chunk of 18 bytes.
    int32_t length, header;
  } cases[] = {
      {"40000 data bytes in a 40044-byte file", wav([](Wav&) {}), 0x02, 40044, 44},
      {"22050 Hz mono 8-bit", wav([](Wav& w) { w.rate = 22050, w.bits = 8; }), 0x14, 40044, 44},
      {"11025 Hz stereo 16-bit", wav([](Wav& w) { w.rate = 11025, w.channels = 2; }), 0x28, 40044, 44},
      {"44100 Hz stereo 8-bit", wav([](Wav& w) { w.channels = 2, w.bits = 8; }), 0x32, 40044, 44},
      {"48000 Hz counts as the full rate", wav([](Wav& w) { w.rate = 48000; }), 0x02, 40044, 44},
      {"format chunk of 18 bytes", wav([](Wav& w) { w.fmtBytes = 18; }), 0x02, 40046, 46},
      {"format size 0", wav([](Wav& w) { w.fmtField = 0; }), 0x02, 40044, 44},
      {"format size 1000", wav([](Wav& w) { w.fmtField = 1000; }), 0x02, 40044, 44},
      {"a chunk after the data is not played",
       wav([](Wav& w) { w.trailer = pattern(3000, 9); }), 0x02, 40044, 44},
      {"sizes far from the file keep the file's length",
       wav([](Wav& w) { w.trailer = pattern(3000, 9), w.riffSize = 100, w.dataSize = 100; }),
       0x02, 43044, 44},
      {"absurd sizes keep the file's length",
       wav([](Wav& w) { w.riffSize = 0xFFFFFFFF, w.dataSize = 0x7FFFFFFF; }), 0x02, 40044, 44},
      {"a data size past the file ends at the file's end",
       wav([](Wav& w) { w.dataSize = 40020; }), 0x02, 40044, 44},
      {"a RIFF size past the file ends at the file's end",
       wav([](Wav& w) { w.riffSize = 41000, w.dataSize = 0; }), 0x02, 40044, 44},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Track& t = track(i);
    const Bytes bytes = build(c.w);
    // Each case gets its own track, so no header fields, data or state of an earlier case can show
    // up in a later one.
    queueFile(i, file("c" + std::to_string(i) + ".wav", bytes), 4000);
    EXPECT_EQ(APickNextClip(), 1);
    EXPECT_EQ(t.source.formatFlags, c.flags);
    EXPECT_EQ(t.source.sourceLength, c.length);
    EXPECT_EQ(t.source.headerLength, c.header);
    EXPECT_EQ(t.data.readPos - t.data.dataStart, c.header);
    EXPECT_EQ(t.state, Buffered);
    EXPECT_EQ(t.source.readHandle, plat::kNoFile); // read whole and closed
    EXPECT_EQ(t.render.outputPos, 4000);
    // What is played runs from the header to the length found. With a trusted data size, the 3000
    // trailing bytes are left out (40044 - 44 = 40000). With sizes far from the file they are
    // played too (43044 - 44 = 43000).
    EXPECT_EQ(take(t), slice(bytes, size_t(c.header), size_t(c.length - c.header)));
    ++i;
  }
}

TEST_F(StreamTest, CodedHeader) {
  init();
  const Bytes payload = {255, 129, 0, 0, 255, 127};
  queueFile(0, file("a.tp", codedClip(3, -1000, payload)), 0);
  queueFile(1, file("b.tp", codedClip(127, 1234, payload)), 0);
  pickAll();
  for (int i : {0, 1}) {
    const Track& t = track(i);
    EXPECT_EQ(t.source.formatFlags, 1u);
    EXPECT_EQ(t.decoder.firstBlock, 1);
    EXPECT_EQ(t.state, Buffered);
  }
  // The decoder starts from twice the header's start value: -1000 gives -2000, and 1234 gives 2468
  // on the other track.
  EXPECT_EQ(track(0).decoder.decoderState, -2000);
  EXPECT_EQ(track(0).data.readPos - track(0).data.dataStart, 15);
  EXPECT_EQ(track(1).decoder.decoderState, 2468);
  // 127 is the largest length byte that is accepted, and its header ends at 12 + 127 = 139. The
  // bad clips of the next test go on from there with 128.
  EXPECT_EQ(track(1).data.readPos - track(1).data.dataStart, 139);
  EXPECT_EQ(take(track(0)), payload);
}

TEST_F(StreamTest, BadClipsAreDroppedAndTheNextClipPlays) {
  init();
  Wav good;
  good.data = pattern(8000);
  const Bytes goodBytes = build(good);
  const std::string goodPath = file("good.wav", goodBytes);
  Bytes truncated = goodBytes;
  // Thirty bytes keep the RIFF signature but end inside the format chunk, which runs to byte 36.
  truncated.resize(30);
  Bytes noData = goodBytes;
  // With the "data" tag overwritten, the data start falls back to the format chunk's end plus 8,
  // which is 44. That lies past the 40 bytes of the file.
  noData.resize(40);
  std::memcpy(&noData[36], "junk", 4);
  Bytes longHeader = codedClip(20, 0, {});
  // A length byte of 20 asks for a header of 32 bytes, but the file has only 15.
  longHeader.resize(15);
  const struct Case {
    const char* what;
    bool exists;
    Bytes bytes;
  } cases[] = {
      {"missing file", false, {}},
      {"empty file", true, {}},
      {"one byte", true, {'R'}},
      {"RIFF signature only", true, {'R', 'I'}},
      {"RIFF header cut at 30 bytes", true, truncated},
      {"RIFF header longer than the file", true, noData},
      {"tP length byte 128", true, codedClip(128, 0, {1, 2, 3})},
      {"tP length byte 255", true, codedClip(255, 0, {1, 2, 3})},
      {"tP header longer than the file", true, longHeader},
      {"neither tP nor RIFF", true, Bytes{'M', 'Z', 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir + "bad" + std::to_string(i);
    if (c.exists) writeFile(path, c.bytes);
    // The bad clip carries a skip of 400 and the good clip behind it none. A skip left over from
    // the dropped clip would shorten the good one, which the checks of skipBytes and of the data
    // taken would show.
    queueFile(i, path, 0, 0, 400);
    queueFile(i, goodPath, 1000);
    Track& t = track(i);
    statusClear(StatusClipsDropped);
    EXPECT_EQ(APickNextClip(), 1); // the bad clip is dropped, and that is said
    EXPECT_EQ(statusResult() & StatusClipsDropped, StatusClipsDropped);
    EXPECT_EQ(t.state, Idle);
    EXPECT_EQ(t.source.readHandle, plat::kNoFile);
    EXPECT_EQ(t.render.skipBytes, 0);
    // One call uses up exactly one entry: the bad clip is gone, and the good one still waits for
    // the next call.
    EXPECT_EQ(pending(t), 1);
    EXPECT_EQ(APickNextClip(), 1); // and the next one starts
    EXPECT_EQ(t.state, Buffered);
    EXPECT_EQ(t.render.outputPos, 1000);
    EXPECT_EQ(take(t), slice(goodBytes, 44));
    ++i;
  }
  // A host handle clip of no bytes, and one whose handle is not open.
  queueHandle(14, plat::kNoFile, 5000, 0, 0);
  const plat::FileHandle h = openRead(goodPath);
  queueHandle(15, h, 0, 0, 0);
  statusClear(StatusClipsDropped);
  pickAll();
  EXPECT_EQ(track(14).state, Idle);
  EXPECT_EQ(track(15).state, Idle);
  EXPECT_EQ(statusResult() & StatusClipsDropped, StatusClipsDropped);
  // Clips dropped for being unreadable are reported in the status word, but they do not count as
  // late.
  EXPECT_EQ(eng.arrange.lateCount, 0);
  plat::fileClose(h);
}

TEST_F(StreamTest, ShortHostFileEndsTheStream) {
  init();
  Wav w;
  w.data = pattern(50000);
  const Bytes bytes = build(w);
  const plat::FileHandle h = openRead(file("short.wav", bytes));
  // The host claims more bytes than the file holds.
  queueHandle(0, h, 100000, 0, 0);
  pickAll();
  Track& t = track(0);
  EXPECT_EQ(t.state, Streaming);
  // Draining has to end at the file's real last byte although the host announced 100000. The short
  // read then sets the length to what was there, 44 + 50000 = 50044.
  EXPECT_EQ(drain(t), slice(bytes, 44));
  EXPECT_EQ(t.state, Buffered);
  EXPECT_EQ(t.source.sourceLength, 50044);
  plat::fileClose(h);
}

TEST_F(StreamTest, SeekSkipStartsAtTheDataPlusTheSkipAndEndsAtTheDataEnd) {
  init();
  // 22050 Hz mono 8-bit: 8 output bytes per source byte; a skip of 8000
  // output bytes seeks 992 bytes (1000 with the low 4 bits cleared).
  Wav small;
  small.rate = 22050;
  small.bits = 8;
  small.data = pattern(40000, 3);
  const Bytes smallBytes = build(small);
  queueFile(0, file("small.wav", smallBytes), 0, 0, 8000);

  // The same clip inside a host file, at an offset, with other bytes around.
  Bytes host = pattern(5000, 4);
  host.insert(host.end(), smallBytes.begin(), smallBytes.end());
  // These bytes follow the clip directly in the host file. A reader that took the file's end for
  // the clip's end would deliver them as samples.
  const Bytes after = pattern(7000, 5);
  host.insert(host.end(), after.begin(), after.end());
  const plat::FileHandle h = openRead(file("host.bin", host));
  queueHandle(1, h, int32_t(smallBytes.size()), 5000, 0, 0, 8000);

  // A clip longer than the data area, streamed: 16-bit mono, a skip of 40000
  // output bytes seeks 20000 bytes.
  Wav big;
  // At 16-bit mono one source byte makes two output bytes. The resulting 20000 is already a
  // multiple of 16, so unlike the 8-bit clip it loses nothing to the cleared low bits.
  big.data = pattern(400000, 6);
  const Bytes bigBytes = build(big);
  queueFile(2, file("big.wav", bigBytes), 0, 0, 40000);
  Bytes bigHost = pattern(1000, 7);
  bigHost.insert(bigHost.end(), bigBytes.begin(), bigBytes.end());
  bigHost.insert(bigHost.end(), after.begin(), after.end());
  const plat::FileHandle bh = openRead(file("bighost.bin", bigHost));
  queueHandle(3, bh, int32_t(bigBytes.size()), 1000, 0, 0, 40000);

  pickAll();
  for (int i : {0, 1}) {
    SCOPED_TRACE(i);
    Track& t = track(i);
    EXPECT_EQ(t.source.formatFlags, 0x14u);
    // The seek has used up the whole skip. Anything left here would be skipped a second time when
    // the clip is rendered.
    EXPECT_EQ(t.render.skipBytes, 0);
    EXPECT_EQ(t.state, Buffered);
    EXPECT_EQ(t.lastClipId, 0);
    EXPECT_EQ(take(t), slice(small.data, 992));
  }
  for (int i : {2, 3}) {
    SCOPED_TRACE(i);
    Track& t = track(i);
    EXPECT_EQ(t.state, Streaming);
    EXPECT_EQ(drain(t), slice(big.data, 20000));
    EXPECT_EQ(t.state, Buffered);
  }
  // A skip beyond the clip's data leaves nothing to play.
  queueFile(4, file("small2.wav", smallBytes), 0, 0, 8 * 50000);
  // The skip stands for 50000 source bytes, and the clip has only 40000.
  pickAll();
  EXPECT_EQ(take(track(4)), Bytes{});
  plat::fileClose(h);
  plat::fileClose(bh);
}

TEST_F(StreamTest, HandlePairReadsTheSecondHandle) {
  init();
  Wav w;
  w.data = pattern(6000, 8);
  const Bytes bytes = build(w);
  Bytes b = pattern(100, 9);
  b.insert(b.end(), bytes.begin(), bytes.end());
  const plat::FileHandle ha = openRead(file("a.bin", pattern(9000, 10)));
  const plat::FileHandle hb = openRead(file("b.bin", b));
  // The clip lies 100 bytes into the second file. The first file holds a different pattern, so
  // samples read from the wrong handle would not match.
  APlay(0, ha, hb, int32_t(bytes.size()), 100, &kHandlePair, "", 5, 0, 0, 0, 256);
  pickAll();
  Track& t = track(5);
  EXPECT_EQ(t.source.cacheHandle, ha);
  // The handles belong to the host: the reader must not close them when the clip has been read,
  // and the seek below would fail if it had.
  EXPECT_EQ(t.source.ownsHandle, 0);
  EXPECT_EQ(take(t), w.data);
  // The host's handles stay open.
  EXPECT_GE(plat::fileSeek(ha, 0, plat::SeekBegin), 0);
  plat::fileClose(ha);
  plat::fileClose(hb);
}

TEST_F(StreamTest, ClipReusedByIdIsReadOnce) {
  init();
  Wav w;
  w.data = pattern(100000 - 44, 11);
  const std::string path = file("reuse.wav", build(w));
  const std::string coded = file("reuse.tp", codedClip(5, 300, {255, 129, 255, 130}));
  // Each track gets the same file twice under the same id, with the second start far behind the
  // first, so the second can be served from the bytes still in the data area.
  queueFile(2, path, 0, 0, 0, 256, 7);
  queueFile(2, path, 500000, 0, 0, 256, 7);
  queueFile(3, coded, 0, 0, 0, 256, 9);
  queueFile(3, coded, 500000, 0, 0, 256, 9);
  pickAll();
  Track& t = track(2);
  EXPECT_EQ(t.lastClipId, 7);
  EXPECT_EQ(track(3).lastClipId, 9);
  take(t);
  take(track(3));
  // The decoder fields are spoiled on purpose. That they read 600 (twice 300) and 1 after the
  // second start shows that a reused clip has its header parsed again.
  track(3).decoder.decoderState = 0;
  track(3).decoder.firstBlock = 0;
  AFillTrackRings(2); // both are used up: the tracks go idle
  EXPECT_EQ(t.state, Idle);
  // From here on, the counts cover only the second starts, which must neither open nor read a
  // file.
  sim::resetCounts();
  pickAll();
  EXPECT_EQ(sim::callCount(sim::Op::FileOpen), 0u);
  EXPECT_EQ(sim::callCount(sim::Op::FileRead), 0u);
  EXPECT_EQ(t.state, Buffered);
  EXPECT_EQ(t.render.outputPos, 500000);
  EXPECT_EQ(take(t), w.data);
  EXPECT_EQ(track(3).decoder.decoderState, 600);
  EXPECT_EQ(track(3).decoder.firstBlock, 1);
  EXPECT_EQ(take(track(3)), (Bytes{255, 129, 255, 130}));

  // Bytes in the data area that are no clip: opened again instead.
  t.state = Idle;
  // Overwrites the "R" of the RIFF signature, so the remembered bytes no longer parse as a clip
  // although the id still matches.
  eng.arrange.trackRegionBlock[t.data.dataStart] = 'X';
  queueFile(2, path, 900000, 0, 0, 256, 7);
  EXPECT_EQ(APickNextClip(), 1);
  EXPECT_EQ(t.lastClipId, 0);
  // The failed reuse only forgets the id and leaves the entry queued. The next call then finds no
  // match and opens the file.
  EXPECT_EQ(pending(t), 1);
  pickAll();
  EXPECT_EQ(sim::callCount(sim::Op::FileOpen), 1u);
  EXPECT_EQ(take(t), w.data);

  // A clip as long as the reuse limit is not remembered.
  Wav longer;
  // With its 44-byte header the file is exactly clipReuseLimit bytes long, so the limit itself is
  // already too long.
  longer.data = pattern(size_t(eng.arrange.clipReuseLimit) - 44, 12);
  queueFile(4, file("long.wav", build(longer)), 0, 0, 0, 256, 3);
  pickAll();
  EXPECT_EQ(track(4).lastClipId, 0);
}

TEST_F(StreamTest, LateClipsAndStreamsAreDroppedAndCounted) {
  init();
  Wav w;
  w.data = pattern(4000, 13);
  const std::string path = file("late.wav", build(w));
  Wav big;
  big.data = pattern(300000, 14);
  const std::string bigPath = file("big.wav", build(big));
  ArrangeGroup& a = eng.arrange;

  // During the pre-roll nothing is late.
  a.playPosition = 1000000;
  queueFile(0, path, 0);
  pickAll();
  EXPECT_EQ(track(0).state, Buffered);
  EXPECT_EQ(a.lateCount, 0);

  a.playing = 1;
  // With the play position at 1000000, a start 100000 bytes ahead is too late, while one 125000
  // bytes ahead is still taken.
  queueFile(1, path, 1100000);
  queueFile(1, path, 1125000);
  pickAll();
  EXPECT_EQ(a.lateCount, 1);
  EXPECT_EQ(track(1).render.outputPos, 1125000);
  EXPECT_EQ(track(1).state, Buffered);

  // A stream that falls behind is dropped by the refill.
  queueFile(2, bigPath, 1200000);
  pickAll();
  EXPECT_EQ(track(2).state, Streaming);
  // The stream's output position of 1200000 is now 124996 bytes ahead, one 4-byte frame less than
  // the lead that was enough above.
  a.playPosition = 1075004;
  take(track(2));
  AFillTrackRings(0);
  EXPECT_EQ(track(2).state, Idle);
  EXPECT_EQ(a.lateCount, 2);
  EXPECT_EQ(statusResult() & StatusLateClips, 0);

  // Ten more drops make twelve: not yet; the thirteenth sets the bit.
  for (int i = 0; i < 10; ++i) queueFile(3 + i, path, 100);
  pickAll();
  EXPECT_EQ(a.lateCount, 12);
  EXPECT_EQ(statusResult() & StatusLateClips, 0);
  queueFile(13, path, 1100000);
  pickAll();
  EXPECT_EQ(a.lateCount, 13);
  EXPECT_EQ(statusResult() & StatusLateClips, StatusLateClips);
}

TEST_F(StreamTest, MutedTrackDropsItsClipsUncounted) {
  init();
  Wav w;
  w.data = pattern(4000, 15);
  const std::string path = file("m.wav", build(w));
  AMitte(4, Muted);
  queueFile(4, path, 0);
  queueFile(4, path, 1000);
  queueFile(5, path, 2000);
  pickAll();
  EXPECT_EQ(track(4).state, Idle);
  // Both entries are gone, not just the first: muting empties the queue as its clips come up, and
  // track 5 is not held back by it.
  EXPECT_EQ(pending(track(4)), 0);
  EXPECT_EQ(track(5).state, Buffered);
  EXPECT_EQ(eng.arrange.lateCount, 0);
}

TEST_F(StreamTest, ClipBeforeTheArrangementStartIsSkippedToPositionZero) {
  init();
  Wav w;
  w.data = pattern(4000, 16);
  queueFile(0, file("neg.wav", build(w)), -400);
  pickAll();
  const Track& t = track(0);
  EXPECT_EQ(t.render.outputPos, 0);
  EXPECT_EQ(t.render.skipBytes, 0);
  // 16-bit mono: 400 output bytes are 200 source bytes, 192 with the low bits cleared.
  EXPECT_EQ(take(track(0)), slice(w.data, 192));
}

// A clip the file system loses (it cannot be opened, sized, sought or read, in
// whole or in part) is reported in the status word; a clip that simply ends,
// is skipped past, is muted or late is not.
TEST_F(StreamTest, ClipsLostToTheFileSystemAreReported) {
  init();
  Wav w;
  w.data = pattern(8000, 17);
  const Bytes bytes = build(w);
  const std::string path = file("lost.wav", bytes);
  Wav big;
  big.data = pattern(400000, 18);
  const std::string bigPath = file("lostbig.wav", build(big));
  Bytes host = pattern(300, 19);
  host.insert(host.end(), bytes.begin(), bytes.end());
  const plat::FileHandle h = openRead(file("lost.bin", host));
  // Makes one call of the given operation fail, after letting `skip` calls of it through. A skip
  // of 1 on FileRead spares the header read and hits the read that follows the seek.
  const auto fault = [](sim::Op op, int skip = 0) { sim::failNext(op, 1, std::nullopt, skip); };
  const struct Case {
    const char* what;
    std::function<void(int track)> run;
    bool reported;
  } cases[] = {
      {"a missing file", [&](int i) { queueFile(i, dir + "missing.wav", 0); }, true},
      {"the open fails", [&](int i) { fault(sim::Op::FileOpen), queueFile(i, path, 0); }, true},
      {"the size fails", [&](int i) { fault(sim::Op::FileSize), queueFile(i, path, 0); }, true},
      {"the first read fails", [&](int i) { fault(sim::Op::FileRead), queueFile(i, path, 0); },
       true},
      {"a host file cannot be sought",
       [&](int i) { fault(sim::Op::FileSeek), queueHandle(i, h, int32_t(bytes.size()), 300, 0); },
       true},
      {"the seek of a skip fails",
       [&](int i) { fault(sim::Op::FileSeek), queueFile(i, path, 0, 0, 4000); }, true},
      {"the read after a skip fails",
       [&](int i) { fault(sim::Op::FileRead, 1), queueFile(i, path, 0, 0, 4000); }, true},
      {"a read fails while streaming",
       [&](int i) {
         queueFile(i, bigPath, 0);
         // The clip has to be streaming before the fault is set, or the fault would hit its first
         // read. Taking the data then forces the refill to read again.
         pickAll();
         take(track(i));
         fault(sim::Op::FileRead);
         drain(track(i));
       },
       true},
      {"a whole clip", [&](int i) { queueFile(i, path, 0); }, false},
      {"a whole host clip", [&](int i) { queueHandle(i, h, int32_t(bytes.size()), 300, 0); },
       false},
      {"a streamed clip",
       [&](int i) {
         queueFile(i, bigPath, 0);
         pickAll();
         drain(track(i));
       },
       false},
      {"a host file shorter than the host said", [&](int i) { queueHandle(i, h, 100000, 300, 0); },
       false},
      {"a skip past the clip's end", [&](int i) { queueFile(i, path, 0, 0, 100000); }, false},
      {"a muted track",
       [&](int i) {
         AMitte(i, Muted);
         // The file does not exist, so a reader that tried to open it before looking at the mute
         // would report a lost clip.
         queueFile(i, dir + "missing.wav", 0);
       },
       false},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared before run, because some cases already start and drain their clip in there.
    statusClear(StatusClipsDropped);
    c.run(i);
    pickAll();
    drain(track(i));
    // A fault that no call has used up must not carry over into the next case.
    sim::clearFaults();
    EXPECT_EQ(statusResult() & StatusClipsDropped, c.reported ? StatusClipsDropped : 0);
    EXPECT_EQ(statusResult() & StatusLateClips, 0);
    ++i; // a fresh track for each case
  }
  plat::fileClose(h);
}
