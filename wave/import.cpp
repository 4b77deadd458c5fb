// The wave import: a sound file, or a stretch of a host file copied into the
// extraction file, converted by the clip kernels into a target file of 16-bit
// mono 44100 Hz samples without a header. Source and target are mapped; the
// kernels write stereo frames (left channel only) in passes of 18908 frames
// into a pass area that stays in the cache, and each pass's left samples are
// copied into the target, so that its pages are written once.
#include "wave/import_parts.h"
#include "wave/wave.h"

#include "base/fixed.h"
#include "base/locks.h"
#include "base/status.h"
#include "dsp/dsp.h"

#include <algorithm>
#include <cstring>

namespace kvo {

namespace {

constexpr int32_t kPassBytes = 75632;                  // output bytes per pass (18908 frames)
constexpr int32_t kPassRoom = kPassBytes + kWrapBytes; // cleared before each pass
constexpr int32_t kFadeSamples = 128;
constexpr int32_t kPadStep = 9450;    // a sixteenth of a bar of mono
constexpr int32_t kPadLimit = 151200; // one bar of mono
// No import makes more than this (the most a probed length can state).
constexpr int64_t kMostImportBytes = int64_t{1} << 30;
static_assert(kImportHeaderBytes == kConversionHeaderBytes);
static_assert(kPassBytes <= kPassRoom - kMaxRunOver);

constexpr uint32_t kNoSharing = 0;

// The pass area. Conversions never run at the same time, so one serves all.
alignas(64) uint8_t passArea[kPassRoom];

// The import's one diagnostic goes here; like DReport it records nothing.
int32_t importReport(const char* /*text*/) { return 1; }

// Copies `length` bytes at `offset` of the host's file into the extraction
// file, unless that holds them already. False when the copy cannot be made
// or reads short.
bool extractStretch(intptr_t handle, int32_t offset, int32_t length) {
  ExtractCache& cache = eng.import.extractCache;
  if (cache.handle == handle && cache.offset == offset && cache.length == length) return true;
  cache = ExtractCache{};
  const char* path = eng.core.tempFiles[TempImport];
  plat::FileHandle f = plat::fileOpen(path, plat::AccessRead | plat::AccessWrite, kNoSharing,
                                      plat::CreateAlways, plat::HintNone);
  if (f == plat::kNoFile) return false;
  const bool sized = plat::fileSeek(f, length, plat::SeekBegin) == length && plat::fileSetEnd(f);
  plat::fileClose(f);
  if (!sized) return false;
  f = plat::fileOpen(path, plat::AccessRead | plat::AccessWrite, kNoSharing, plat::OpenExisting,
                     plat::HintNone);
  if (f == plat::kNoFile) return false;
  plat::Mapping m;
  if (!plat::mapFile(f, true, 0, &m) || m.size < static_cast<size_t>(length)) {
    plat::unmapFile(&m);
    plat::fileClose(f);
    return false;
  }
  int32_t got = -1;
  if (plat::fileSeek(handle, offset, plat::SeekBegin) == offset)
    got = plat::fileRead(handle, m.base, static_cast<uint32_t>(length));
  plat::unmapFile(&m);
  plat::fileClose(f);
  if (got != length) return false;
  cache = ExtractCache{handle, offset, length};
  return true;
}

} // namespace

void releaseSource(Source& s) {
  plat::unmapFile(&s.map);
  if (s.file != plat::kNoFile) plat::fileClose(s.file);
  s.file = plat::kNoFile;
}

void releaseTarget(Target& t) {
  plat::unmapFile(&t.map);
  if (t.file != plat::kNoFile) plat::fileClose(t.file);
  t.file = plat::kNoFile;
}

uint8_t* targetBytes(const Target& t) { return static_cast<uint8_t*>(t.map.base); }

bool ensureTargetRoom(Target& t, int64_t bytes) {
  if (static_cast<int64_t>(t.map.size) >= bytes) return true;
  const int64_t grown =
      std::max(bytes, std::min<int64_t>(2 * int64_t(t.map.size), t.most + kPassRoom));
  plat::unmapFile(&t.map);
  return plat::mapFile(t.file, true, static_cast<size_t>(grown), &t.map);
}

namespace {

// The most bytes of the internal format the data from readPos to inputEnd can
// make: every PCM sample (a partial one counting whole) repeated up to
// 44100 Hz, or every coded byte playing the longest run the dictionary holds.
int64_t mostOutput(uint32_t flags, int32_t readPos, int32_t inputEnd) {
  const int64_t in = int64_t(inputEnd) - readPos;
  if (in <= 0) return 0;
  if (flags == FormatCoded) return std::min(in * kDictEntryAreaWords * 2, kMostImportBytes);
  const int64_t step = (flags & FormatBits8 ? 1 : 2) * (flags & FormatStereo ? 2 : 1);
  const int64_t rep = std::max<int64_t>((flags & kFormatRateBits) >> 1, 1);
  return std::min((in + step - 1) / step * rep * 2, kMostImportBytes);
}

// What the target is first sized for: a PCM source's exact room; for a coded
// one a typical rate of samples per byte, grown while converting.
int64_t firstTargetBytes(uint32_t flags, int64_t most, int32_t readPos, int32_t inputEnd) {
  if (flags != FormatCoded) return most;
  return std::min(most, (int64_t(inputEnd) - readPos) * 24);
}

// One kernel call into the cleared pass area; the input is the
// mapped source below `mainEnd`, and its last bytes a zero-padded copy, so
// that the kernels' reads past the input's end find zeros and never pass the
// mapping. Returns the frames produced.
int32_t runPass(Track& t, const uint8_t* input, int32_t mainEnd, int32_t end) {
  PaddedTail tail = {};
  int32_t shift = 0;
  if (t.data.readPos < mainEnd) {
    t.data.inputBase = const_cast<uint8_t*>(input);
    t.data.inputEnd = mainEnd;
  } else {
    shift = readFromPaddedTail(t, input, end, tail);
  }
  t.render.outputBase = passArea;
  t.render.outputSize = kPassRoom;
  t.render.outputPos = 0;
  t.render.produced = 0;
  {
    LockScope render(RenderLock);
    std::memset(passArea, 0, kPassRoom);
    if (t.source.formatFlags == FormatCoded)
      AMixCodedTrack(t);
    else
      AMixPcmTrack(t);
  }
  t.data.readPos += shift;
  t.data.inputBase = nullptr;
  return t.render.produced / 4;
}

// The left word of each of the pass area's first n frames, in order, to `to`
// (blocks of a fixed count, so that the compiler vectorises them).
void keepLeft(uint8_t* to, int32_t n) {
  constexpr int32_t kBlock = 16;
  const uint8_t* from = passArea;
  int32_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    uint32_t frames[kBlock];
    uint16_t samples[kBlock];
    std::memcpy(frames, from + 4 * i, sizeof frames);
    for (int32_t j = 0; j < kBlock; ++j) samples[j] = static_cast<uint16_t>(frames[j]);
    std::memcpy(to + 2 * i, samples, sizeof samples);
  }
  for (; i < n; ++i) std::memcpy(to + 2 * i, from + 4 * i, 2);
}

// The plain conversion: passes until the input ends, nothing more comes or
// `limit` bytes are made. Returns the bytes made, or -1 when the target
// cannot grow.
int64_t convertPlain(Track& t, const Source& s, Target& target, int64_t limit) {
  const uint8_t* input = static_cast<const uint8_t*>(s.map.base);
  const int32_t end = t.data.inputEnd;
  const int32_t mainEnd = end - kInputReadPast;
  int64_t pos = 0;
  for (;;) {
    if (!ensureTargetRoom(target, pos + kPassRoom)) return -1;
    const int32_t n = runPass(t, input, mainEnd, end);
    keepLeft(targetBytes(target) + pos, n);
    pos += 2 * int64_t(n);
    if (n == 0 || pos >= limit || t.data.readPos >= end) return pos;
  }
}

} // namespace

int64_t fadeAndPad(Target& target, int64_t T) {
  uint8_t* base = targetBytes(target);
  for (int32_t j = 0; j < kFadeSamples && 2 * (j + 1) <= T; ++j) {
    uint8_t* p = base + T - 2 * (j + 1);
    int16_t v;
    std::memcpy(&v, p, 2);
    v = static_cast<int16_t>(sar(int32_t(v) * j, 7));
    std::memcpy(p, &v, 2);
  }
  const int64_t N = std::min<int64_t>((T / kPadStep + 1) * kPadStep, kPadLimit);
  if (N <= T) return N;
  if (!ensureTargetRoom(target, N)) return -1;
  std::memset(targetBytes(target) + T, 0, static_cast<size_t>(N - T));
  return N;
}

bool createTarget(const char* path, int64_t bytes, Target& t) {
  plat::FileHandle f = plat::fileOpen(path, plat::AccessRead | plat::AccessWrite, kNoSharing,
                                      plat::CreateAlways, plat::HintNone);
  if (f == plat::kNoFile) return false;
  plat::fileSeek(f, bytes, plat::SeekBegin);
  plat::fileSetEnd(f);
  plat::fileClose(f);
  t.file = plat::fileOpen(path, plat::AccessRead | plat::AccessWrite, kNoSharing,
                          plat::OpenExisting, plat::HintNone);
  if (t.file == plat::kNoFile) {
    importReport("Fehler 20");
    return false;
  }
  return plat::mapFile(t.file, true, static_cast<size_t>(bytes), &t.map);
}

bool openSource(const char* path, Source& s) {
  uint8_t* header = eng.import.header;
  std::memset(header, 0, kImportHeaderBytes);
  plat::FileHandle f =
      plat::fileOpen(path, plat::AccessRead, plat::ShareRead, plat::OpenExisting, plat::HintNone);
  if (f == plat::kNoFile) return false;
  const int64_t size = plat::fileSize(f);
  const int32_t got = size < 0 ? -1 : plat::fileRead(f, header, kImportHeaderBytes);
  plat::fileClose(f);
  if (got < 0) return false;
  s.size = static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
  if (s.size == 0) return true;
  s.file = plat::fileOpen(path, plat::AccessRead, plat::ShareRead, plat::OpenExisting,
                          plat::HintSequential);
  if (s.file == plat::kNoFile || !plat::mapFile(s.file, false, 0, &s.map)) return false;
  s.size = static_cast<int32_t>(std::min<size_t>(s.map.size, static_cast<size_t>(s.size)));
  return true;
}

bool prepareDescriptor(int32_t size) {
  Track& t = eng.import.descriptor;
  t.source.readHandle = plat::kNoFile;
  t.source.header = eng.import.header;
  t.trackGain = kUnityGain;
  t.render.clipGain = 256;
  t.render.chunkLimit = kPassBytes;
  t.channelKind = Centre;
  t.decoder.decoderState = 0;
  t.decoder.firstBlock = 0;
  t.decoder.dictionary = eng.arrange.importDictionary;
  // Entry 0 as a reset writes it, every other entry undefined.
  int16_t* dict = t.decoder.dictionary;
  for (int i = 0; i < 5; ++i) dict[i] = eng.arrange.deltaTable[128];
  dict[5] = kEntryEnd;
  AResetCodedDictionary(dict);

  const SoundFormat f = readConversionHeader(eng.import.header, size);
  if (isRiffHeader(eng.import.header, kImportHeaderBytes) && f.formatFlags != FormatCoded &&
      size > 0 && !playableRiff(f))
    return false;
  t.source.formatFlags = f.formatFlags;
  t.source.headerLength = static_cast<int16_t>(f.headerLength);
  t.data.readPos = f.headerLength;
  t.source.sourceLength = static_cast<int32_t>(std::clamp<int64_t>(f.length, 0, INT32_MAX));
  t.source.bytesRead = 0;
  // The data's end as the header states it, never past the source.
  t.data.inputEnd = std::min(t.source.sourceLength, size);
  return true;
}

namespace {

// A plain import of the named source into `target`.
int32_t importPlain(const char* source, const char* target, int32_t fade) {
  const int32_t probed = AWaveDauer(source);
  if (probed < 0) return 1;
  const int64_t stated = probed / 2;
  Source s;
  if (!openSource(source, s) || !prepareDescriptor(s.size)) {
    releaseSource(s);
    return 1;
  }
  Track& t = eng.import.descriptor;
  Target out;
  out.most = mostOutput(t.source.formatFlags, t.data.readPos, t.data.inputEnd);
  // A length stated but not made is not kept; none stated (a headerless or
  // short file): the length is what the source makes.
  const int64_t limit = stated > 0 ? std::min(stated, out.most) : out.most;
  const int64_t first = s.size > 0
                            ? std::min(limit, firstTargetBytes(t.source.formatFlags, out.most,
                                                               t.data.readPos, t.data.inputEnd))
                            : stated;
  if (!createTarget(target, first + kPassRoom, out)) {
    releaseTarget(out);
    releaseSource(s);
    return 1;
  }
  // An empty source converts to nothing and leaves the target as created.
  if (s.size == 0) {
    releaseTarget(out);
    return 0;
  }
  const int64_t made = convertPlain(t, s, out, limit);
  releaseSource(s);
  int64_t T = std::min(limit, made) & ~int64_t{1};
  if (made >= 0 && T > 0 && fade > 0) T = fadeAndPad(out, T);
  plat::unmapFile(&out.map);
  const bool ended = made >= 0 && T >= 0 && plat::fileSeek(out.file, T, plat::SeekBegin) == T &&
                     plat::fileSetEnd(out.file);
  releaseTarget(out);
  return ended ? 0 : 1;
}

} // namespace

void RResetImport() { eng.import.extractCache = ExtractCache{}; }

int32_t RWavToTemp(const char* source, const char* target, int32_t slot, intptr_t handle,
                   int32_t offset, int32_t length, int32_t fade) {
  if (!engineReady()) return 1;
  // Drum voices are slots 1..10; a plain import needs its target.
  if (slot > kDrumVoices || (slot <= 0 && !target)) return 1;
  if (handle > 0) {
    if (offset < 0 || length <= 0 || !extractStretch(handle, offset, length)) return 1;
    source = eng.core.tempFiles[TempImport];
  }
  if (!source) return 1;
  if (slot > 0) return RImportDrumVoice(source, slot, fade);
  return importPlain(source, target, fade);
}

} // namespace kvo
