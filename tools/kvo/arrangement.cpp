/*
 * Reads the text of an arrangement into an Arrangement and works out where its clips and the whole
 * end. loadArrangement splits each line with tokens; the first word selects end, place or volume,
 * and anything else must be a clip. The first bad line stops the parse, and since the result is
 * built in a local copy, the caller's struct changes only on success. Times become byte offsets of
 * 4 bytes per frame at 44100 Hz. clipEnd and arrangementEnd need fileLength for clips without a
 * length, and parsing leaves it 0, so it must be filled in before they are called.
 */
#include "arrangement.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace kvotool {

const char* const kArrangementHelp =
    "Arrangement file (one item per line, '#' starts a comment):\n"
    "  TRACK START FILE [length=TIME] [skip=TIME] [gain=N]\n"
    "      a clip: TRACK 0..15, START a TIME, FILE a WAV or tP file (relative to\n"
    "      the arrangement's directory; quote names with spaces), length 0 or\n"
    "      missing: until the file ends, skip: time cut from the clip's start,\n"
    "      gain in 1/256 (256 = unchanged, at most 65536)\n"
    "  TRACK+TRACK START FILE [...]          a stereo clip on a track pair: its left\n"
    "      channel on the first track, placed left, its right on the second, placed\n"
    "      right (a track is mono: a stereo clip on one track is mixed to mono)\n"
    "  place TRACK centre|left|right|mute    where a track sounds (default:\n"
    "      centre; tracks 6 and 7 are left and right)\n"
    "  volume TRACK V                        track volume 0..32767 (26214 = unchanged,\n"
    "      the default; above it louder, up to about 1.95 times)\n"
    "  end TIME                              where the arrangement ends (default: after\n"
    "      its last clip)\n"
    "  TIME: seconds (\"1.5\") or BAR:STEP on the fixed 140 bpm grid (\"2:8\": bar 2,\n"
    "      step 8; counted from 0:0, 16 steps per bar, 1.714 s per bar), at most\n"
    "      9999 s (5832:12): every arrangement ends there\n"
    "  FILE may be any sound libsndfile reads (WAV of any width or channel count,\n"
    "      float, FLAC, Ogg, AIFF) at any rate: what the engine cannot play as it\n"
    "      is, kvo converts to 16-bit 44100 Hz first (and says so)\n";

const char* const kTimeLimits = "seconds 0 to 9999, or BAR:STEP 0:0 to 5832:12";

namespace {

// Quotes and '#' count only where a word begins: take#2.wav stays one word, and a '#' inside
// quotes is part of the name. A closing quote ends the word even without a space after it, and ""
// gives an empty word, so callers must cope with empty strings.
std::vector<std::string> tokens(const std::string& line, bool* unterminated) {
  std::vector<std::string> out;
  *unterminated = false;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    if (line[i] == '#') break;
    std::string t;
    if (line[i] == '"') {
      const size_t close = line.find('"', i + 1);
      if (close == std::string::npos) {
        *unterminated = true;
        return out;
      }
      t = line.substr(i + 1, close - i - 1);
      i = close + 1;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') t += line[i++];
    }
    out.push_back(t);
  }
  return out;
}

// Accepts the number only if it uses up the whole string: *end catches trailing text such as
// "12x", errno catches values too big for a long. `out` is written only on success.
bool parseInt(const std::string& s, long lo, long hi, long* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (errno || *end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// A TIME as arrangement bytes (a multiple of 4), at most 9999 seconds.
bool parseTime(const std::string& s, int32_t* out) {
  const size_t colon = s.find(':');
  if (colon != std::string::npos) {
    long bar, step;
    // The bar limit alone is not enough: 5832:12 is exactly the longest arrangement, so 5832:13
    // passes both range checks and is refused by the sum. The || order also ensures bar and step
    // are set before they are multiplied.
    if (!parseInt(s.substr(0, colon), 0, 5832, &bar) ||
        !parseInt(s.substr(colon + 1), 0, 15, &step) ||
        bar * KVO_BYTES_PER_BAR + step * kBytesPerStep > kLongestArrangement)
      return false;
    *out = static_cast<int32_t>(bar * KVO_BYTES_PER_BAR + step * kBytesPerStep);
    return true;
  }
  // strtod would read an empty string as 0 with nothing left over, so without this test "length="
  // would pass as a time.
  if (s.empty()) return false;
  char* end = nullptr;
  const double sec = std::strtod(s.c_str(), &end);
  // Written as !(sec >= 0) so that NaN is refused along with negative values. Rounding to whole
  // frames before multiplying by 4 keeps the result a multiple of 4: "1.5" gives 66150 frames,
  // 264600 bytes.
  if (*end || !(sec >= 0) || sec > 9999) return false;
  *out = static_cast<int32_t>(std::llround(sec * 44100.0)) * 4;
  return true;
}

// The numbers are the placement kinds stored in Arrangement and index kPlaces in loadArrangement,
// so both must keep the same order.
int placementOf(const std::string& s) {
  if (s == "centre" || s == "center") return 0;
  if (s == "left") return 1;
  if (s == "right") return 2;
  if (s == "mute") return 3;
  return -1;
}

// Keeps the trailing slash so that a file name can be appended directly; a path without a slash
// gives "", which leaves names relative to the working directory.
std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

bool loadArrangement(const std::string& path, Arrangement* out, std::string* error) {
  std::ifstream in(path);
  struct stat st;
  // A directory opens as a stream that reads nothing.
  const int why = !in ? errno : stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? EISDIR : 0;
  if (why) {
    *error = path + ": cannot open the arrangement: " + std::strerror(why);
    return false;
  }
  Arrangement a;
  // -1 marks a value the arrangement does not set. 0 can mean "not placed" in placedAt because
  // line numbers start at 1.
  for (int i = 0; i < 16; ++i) a.placement[i] = a.volume[i] = -1, a.placedAt[i] = 0;
  const std::string base = directoryOf(path);
  std::string line;
  int number = 0;
  const auto fail = [&](const std::string& what) {
    *error = path + ":" + std::to_string(number) + ": " + what;
    return false;
  };
  static const char* const kPlaces[] = {"centre", "left", "right", "mute"};
  // A track's placement, set once by a place line or a pair: a second, other
  // one is a clash.
  const auto place = [&](long track, int kind, const std::string& what) {
    // Repeating the same kind is allowed and moves placedAt to the later line, which a later clash
    // then names.
    if (a.placedAt[track] && a.placement[track] != kind) {
      *error = path + ":" + std::to_string(number) + ": " + what + " places track " +
               std::to_string(track) + " " + kPlaces[kind] + ", but line " +
               std::to_string(a.placedAt[track]) + " placed it " + kPlaces[a.placement[track]];
      return false;
    }
    a.placement[track] = kind;
    a.placedAt[track] = number;
    return true;
  };
  while (std::getline(in, line)) {
    ++number;
    bool unterminated;
    const std::vector<std::string> t = tokens(line, &unterminated);
    if (unterminated) return fail("a quoted file name is not closed");
    if (t.empty()) continue;
    long n;
    if (t[0] == "end") {
      // Zero is refused because end == 0 stands for "no end line"; a time so small that it rounds
      // to frame 0 is refused too. A second end line replaces the first.
      if (t.size() != 2 || !parseTime(t[1], &a.end) || a.end == 0)
        return fail("expected 'end TIME' with a time after 0:0 (" + std::string(kTimeLimits) + ")");
      continue;
    }
    if (t[0] == "place") {
      if (t.size() != 3 || !parseInt(t[1], 0, 15, &n) || placementOf(t[2]) < 0)
        return fail("expected 'place TRACK centre|left|right|mute' with TRACK 0..15");
      if (!place(n, placementOf(t[2]), "'place " + t[1] + " " + t[2] + "'")) return false;
      continue;
    }
    if (t[0] == "volume") {
      long v;
      if (t.size() != 3 || !parseInt(t[1], 0, 15, &n) || !parseInt(t[2], 0, 32767, &v))
        return fail("expected 'volume TRACK V' with TRACK 0..15 and V 0..32767");
      a.volume[n] = static_cast<int>(v);
      continue;
    }
    // TRACK, or a pair TRACK+TRACK.
    const size_t plus = t[0].find('+');
    long right = -1;
    // Without a '+', plus is npos, so substr takes the whole word and right stays -1. A pair must
    // name two different tracks.
    if (!parseInt(t[0].substr(0, plus), 0, 15, &n) ||
        (plus != std::string::npos && (!parseInt(t[0].substr(plus + 1), 0, 15, &right) || right == n)))
      return fail("'" + t[0] + "' is neither a track number 0..15, a pair of two (3+4), nor place, "
                  "volume or end");
    if (t.size() < 3) return fail("a clip needs TRACK START FILE");
    // A pair fixes its tracks to left and right, so it clashes with an earlier "place 3 centre"
    // for one of them. place has already written the error, hence the plain return.
    if (right >= 0 && (!place(n, 1, "the pair '" + t[0] + "'") || !place(right, 2, "the pair '" + t[0] + "'")))
      return false;
    // Starts with length 0 (to the file's end), skip 0 and gain 256 (unchanged), which the options
    // below may replace. The line number is kept for later messages about this clip.
    Clip c{number, static_cast<int>(n), static_cast<int>(right), 0, {}, 0, 0, 256, {}, {}, 0};
    if (!parseTime(t[1], &c.start))
      return fail("'" + t[1] + "' is not a time (" + kTimeLimits + ")");
    c.file = !t[2].empty() && t[2][0] == '/' ? t[2] : base + t[2];
    for (size_t k = 3; k < t.size(); ++k) {
      const size_t eq = t[k].find('=');
      const std::string key = t[k].substr(0, eq == std::string::npos ? t[k].size() : eq);
      const std::string value = eq == std::string::npos ? "" : t[k].substr(eq + 1);
      long g;
      // A known key with a bad value falls through to the same error as an unknown key. If an
      // option is repeated, the last one counts.
      if (key == "length" && parseTime(value, &c.length)) continue;
      if (key == "skip" && parseTime(value, &c.skip)) continue;
      if (key == "gain" && parseInt(value, 0, 65536, &g)) {
        c.gain = static_cast<int32_t>(g);
        continue;
      }
      return fail("'" + t[k] + "' is not length=TIME, skip=TIME or gain=0..65536 (TIME: " +
                  kTimeLimits + ")");
    }
    // A pair uses a place on both its tracks, so each is counted against clips that name it on
    // either side. The new clip is not yet in the list: the 29th is accepted, the 30th refused.
    for (const int track : {c.track, c.pair}) {
      if (track < 0) continue;
      int onTrack = 0;
      for (const Clip& other : a.clips) onTrack += other.track == track || other.pair == track;
      if (onTrack == kClipsPerTrack)
        return fail("track " + std::to_string(track) + " already has " +
                    std::to_string(kClipsPerTrack) + " clips, as many as the engine queues (at most " +
                    std::to_string(kClipsPerTrack) + " per track)");
    }
    a.clips.push_back(c);
  }
  *out = a;
  return true;
}

// The sum is 64-bit because start and length may each come close to the int32_t limit. A set
// length already excludes the skip; otherwise the skip shortens the file, and one beyond its end
// leaves 0. With start 264600, fileLength 1000000 and skip 176400 the clip ends at 1088200.
int64_t clipEnd(const Clip& c) {
  if (c.length > 0) return int64_t(c.start) + c.length;
  return int64_t(c.start) + std::max<int64_t>(0, int64_t(c.fileLength) - c.skip);
}

int32_t arrangementEnd(const Arrangement& a) {
  // An end line wins even when clips run past it.
  if (a.end > 0) return a.end;
  int64_t end = 0;
  for (const Clip& c : a.clips) end = std::max(end, clipEnd(c));
  end = std::min<int64_t>(end, kLongestArrangement);
  // Rounds down to a whole 4-byte frame, as a measured file length need not be a multiple of 4:
  // 1000003 becomes 1000000. No clips and no end line give 0.
  return static_cast<int32_t>(end & ~int64_t(3));
}

} // namespace kvotool
