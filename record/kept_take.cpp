// A take kept rather than lost: the recording temporary file of a take that
// could not be finished, or one an earlier process left behind, gets a header
// stating what it holds and a name of its own beside it
// (kvo32ra-YYYYMMDD-HHMMSS.wav), which AGetString 0 then gives.
#include "base/wav_header.h"
#include "record/record.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kvo {

bool AStateTakeLengths(plat::FileHandle f, int64_t bytes) {
  uint8_t h[kWaveHeaderBytes];
  formWaveHeader(h, 44100, 1, static_cast<uint32_t>(bytes));
  return plat::fileWriteAt(f, 4, h + 4, kWaveHeaderBytes - 4) == kWaveHeaderBytes - 4;
}

namespace {

constexpr int kNameTries = 100; // "-2" .. "-99" after a name already taken

// True when `path` is a WAV take with sound behind its header; its header
// then states that sound.
bool holdsSound(const char* path) {
  const plat::FileHandle f = plat::fileOpen(path, plat::AccessRead | plat::AccessWrite,
                                            plat::ShareRead, plat::OpenExisting, plat::HintNone);
  if (f == plat::kNoFile) return false;
  const int64_t size = plat::fileSize(f);
  uint8_t head[12];
  const bool take = size > kWaveHeaderBytes && plat::fileRead(f, head, sizeof head) == 12 &&
                    std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0;
  // A header that cannot be put right still leaves the sound worth keeping.
  if (take) AStateTakeLengths(f, std::min<int64_t>(size - kWaveHeaderBytes, 0xFFFFFFDBll) & ~int64_t(1));
  plat::fileClose(f);
  return take;
}

} // namespace

bool AKeepTake(const char* path) {
  if (!path || !path[0] || !holdsSound(path)) return false;
  const char* slash = std::strrchr(path, plat::pathSeparator());
  const int dir = slash ? static_cast<int>(slash - path + 1) : 0;
  plat::DateTime t;
  plat::localTime(&t);
  RecordGroup& r = eng.record;
  char name[sizeof r.keptTake];
  for (int i = 1; i <= kNameTries; ++i) {
    char suffix[8] = "";
    if (i > 1) std::snprintf(suffix, sizeof suffix, "-%d", i);
    if (std::snprintf(name, sizeof name, "%.*skvo32ra-%04d%02d%02d-%02d%02d%02d%s.wav", dir, path,
                      t.year, t.month, t.day, t.hour, t.minute, t.second,
                      suffix) >= static_cast<int>(sizeof name))
      return false;
    if (plat::fileMove(path, name)) {
      std::memcpy(r.keptTake, name, sizeof name);
      return true;
    }
    if (!plat::fileExists(name)) return false; // the move fails for another reason
  }
  return false;
}

} // namespace kvo
