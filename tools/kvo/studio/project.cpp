// The project folder and the files the studio reads and writes in it.
#include "studio.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kvostudio {

using kvotool::Arrangement;
using kvotool::Clip;
using kvotool::DrumPattern;

// Throws and so does not return: code after a failed check may rely on the check having passed.
// The caller of the studio's functions has to catch RequestError.
void refuse(int status, const std::string& message) { throw RequestError{status, message}; }

namespace {

// Follows links and removes "." and ".." parts; the path must exist. On failure the result is
// empty and errno still holds the cause, which Folder::open reports.
std::string realPath(const std::string& p) {
  char buf[PATH_MAX];
  return realpath(p.c_str(), buf) ? std::string(buf) : std::string();
}

// The size test goes first: the comparison runs backwards over the whole of `end` and would leave
// a shorter `s`.
bool endsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && std::equal(end.rbegin(), end.rend(), s.rbegin());
}

// A name as the page may send it: relative, without "." or ".." parts, empty
// parts, control characters or quotes (a name goes into the files' text).
void checkName(const std::string& name) {
  // Emptiness is refused first because name[0] and name.back() below need a character. The limit
  // counts bytes, so a multi-byte letter takes more than one.
  if (name.empty() || name.size() > 200)
    refuse(400, "a file name of 1 to 200 characters is needed");
  if (name[0] == '/')
    refuse(400, "'" + name + "': an absolute path; name a file of the project folder");
  // Read as unsigned, the bytes of UTF-8 letters are 0x80 and up and pass; as signed chars they
  // could be negative and count as control characters.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || c == '"' || c == '\\')
      refuse(400, "'" + name +
                      "': a file name without control characters, quotes or backslashes is needed");
  std::stringstream parts(name);
  std::string part;
  while (std::getline(parts, part, '/'))
    if (part.empty() || part == "." || part == "..")
      refuse(400, "'" + name + "': the name leaves the project folder or has an empty part");
  // getline gives no empty last part after a closing slash ("a/" yields just "a", while "a//b"
  // yields "a", "", "b"), so this case needs its own test.
  if (name.back() == '/') refuse(400, "'" + name + "' is a folder's name");
}

} // namespace

// Keeps the folder's real path, since resolve and relative compare it with other real paths as
// plain text. It has to succeed before the other methods are used.
bool Folder::open(const std::string& dir, std::string* error) {
  root_ = realPath(dir);
  struct stat st;
  if (root_.empty() || stat(root_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *error = dir + ": " + (root_.empty() ? std::strerror(errno) : "not a folder");
    return false;
  }
  // With "/" as root the prefix built elsewhere would be "//", which no real path starts with, so
  // every file would be refused.
  if (root_ == "/") {
    *error = "the root folder cannot be a project folder";
    return false;
  }
  return true;
}

// Turns a page's name into a real path in the folder or refuses. Links are followed before the
// prefix is compared, so a link inside the folder that points elsewhere is caught. With `existing`
// false a name not there yet is accepted, provided its parent folder exists.
std::string Folder::resolve(const std::string& name, bool existing) const {
  checkName(name);
  const std::string joined = root_ + "/" + name;
  // The closing slash keeps a sibling out: for root /p/song, the path /p/song2/a.wav starts with
  // "/p/song" but not with "/p/song/".
  const std::string inside = root_ + "/";
  std::string real = realPath(joined);
  if (real.empty()) {
    if (existing) refuse(404, "'" + name + "' is not in the project folder");
    // A new file: its folder must be the folder or one inside it, and the
    // name no dangling link.
    struct stat lst;
    // realpath follows links while lstat looks at the name itself, so a name that lstat finds but
    // that has no real path is taken for a broken link.
    if (lstat(joined.c_str(), &lst) == 0) refuse(400, "'" + name + "' is a link to nowhere");
    const size_t slash = joined.rfind('/');
    // For root /p and the name a/b.arr, `joined` is /p/a/b.arr and the slash is at 4: the parent
    // /p/a is made real and checked, then /b.arr is put back on it.
    const std::string parent = realPath(joined.substr(0, slash));
    if (parent.empty()) refuse(404, "'" + name + "': its folder is not in the project folder");
    // The parent may be the root itself, which has no closing slash and would fail the prefix test
    // alone.
    if (parent != root_ && parent.compare(0, inside.size(), inside) != 0)
      refuse(403, "'" + name + "' leads out of the project folder");
    return parent + joined.substr(slash);
  }
  if (real.compare(0, inside.size(), inside) != 0)
    refuse(403, "'" + name + "' leads out of the project folder");
  struct stat st;
  // Folders, pipes and devices are refused here, so callers get a regular file.
  if (stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    refuse(400, "'" + name + "' is not a plain file");
  return real;
}

// The reverse of resolve: real path in, name within the folder out. Empty means either missing or
// outside, and callers can't tell which. A link gives the name of its target.
std::string Folder::relative(const std::string& path) const {
  const std::string real = realPath(path);
  const std::string inside = root_ + "/";
  if (real.compare(0, inside.size(), inside) != 0) return {};
  return real.substr(inside.size());
}

// Looks at the top level only and returns sorted names. A folder that can't be opened gives an
// empty list, not a refusal. The endings in `ext` must be lower case, as names are lowered before
// the comparison.
std::vector<std::string> Folder::list(const std::vector<std::string>& ext) const {
  std::vector<std::string> out;
  DIR* d = opendir(root_.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name[0] == '.') continue;
    std::string lower = name;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    bool wanted = false;
    for (const std::string& x : ext) wanted = wanted || endsWith(lower, x);
    if (!wanted) continue;
    try {
      // Called only for its refusal, so one unusable entry is left out and the listing goes on.
      resolve(name, true);
      out.push_back(name);
    } catch (const RequestError&) {
      // a link out of the folder, a folder or a name the page cannot send
    }
  }
  closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

void checkTopLevelName(const std::string& name, const char* ext) {
  checkName(name);
  // The length test refuses a bare ending: ".arr" has 4 characters, as many as the ending, and so
  // no name before it.
  if (name.find('/') != std::string::npos || !endsWith(name, ext) ||
      name.size() <= std::strlen(ext))
    refuse(400,
           "'" + name + "': a name ending in " + ext + " directly in the project folder is needed");
}

// Writes a neighbour file and renames it over the target, so a reader finds the old text or the
// new one and a failed write leaves the old file as it was. The neighbour is in the same folder
// because rename can't cross file systems. If the name is a link, its target is replaced and the
// link stays.
void writeFileAtomically(const Folder& folder, const std::string& name, const std::string& text) {
  const std::string path = folder.resolve(name, false);
  const std::string temp = path + ".kvo-new";
  {
    // The inner block closes the stream before the rename. The flush brings out errors such as a
    // full disk while they can still be tested.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) {
      std::remove(temp.c_str());
      refuse(500, "cannot write " + name + ": " + std::strerror(errno));
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    refuse(500, "cannot write " + name + ": " + std::strerror(errno));
  }
}

namespace {

// The project's file `name` (directly in the folder, ending in `ext`) read by
// the parser; a refusal names the file as the page does, not by its path.
template <class T>
T readTopLevel(const Folder& folder, const std::string& name, const char* ext,
               bool (*parse)(const std::string&, T*, std::string*)) {
  checkTopLevelName(name, ext);
  const std::string path = folder.resolve(name, true);
  T value;
  std::string error;
  if (!parse(path, &value, &error)) {
    // The parser was given the full path and may put it in its message: "/p/a.arr:3: ..." becomes
    // "a.arr:3: ...".
    const size_t cut = error.find(path);
    if (cut != std::string::npos) error.replace(cut, path.size(), name);
    refuse(400, error);
  }
  return value;
}

} // namespace

// ---- Arrangements

namespace {

// Indexed by a track's placement, 0 to 3; -1 means none is set and must not be used as an index.
const char* const kPlaceWords[] = {"centre", "left", "right", "mute"};

// A missing key returns `otherwise` without a range check. Callers use this: -1 with a range from
// 0 marks a required value that was not sent. Both limits must fit 32 bits.
int32_t intIn(const json& j, const char* key, int64_t lo, int64_t hi, int64_t otherwise,
              const std::string& what) {
  if (!j.contains(key)) return int32_t(otherwise);
  const json& v = j.at(key);
  if (!v.is_number_integer() || v.get<int64_t>() < lo || v.get<int64_t>() > hi)
    refuse(400, what + ": " + key + " must be a whole number " + std::to_string(lo) + ".." +
                    std::to_string(hi));
  return int32_t(v.get<int64_t>());
}

std::string stringIn(const json& j, const char* key, const std::string& what) {
  if (!j.contains(key) || !j.at(key).is_string())
    refuse(400, what + ": " + key + " must be a text");
  return j.at(key).get<std::string>();
}

// A time as the file writes it: BAR:STEP on the grid, else seconds exact to
// the frame (parseTime rounds them back to the same frame).
std::string timeText(int32_t bytes) {
  // Bars and steps both count from 0, so 0 bytes is written "0:0".
  if (bytes % kvotool::kBytesPerStep == 0)
    return std::to_string(bytes / KVO_BYTES_PER_BAR) + ":" +
           std::to_string(bytes % KVO_BYTES_PER_BAR / kvotool::kBytesPerStep);
  char buf[32];
  // Four bytes make a frame. Six decimals are enough because a frame lasts about 0.0000227 s:
  // frame 1 is written 0.000023, and 0.000023 x 44100 = 1.014 rounds back to 1.
  std::snprintf(buf, sizeof buf, "%.6f", (bytes / 4) / 44100.0);
  return buf;
}

// A quote within the name is not escaped; checkName refuses such names from the page.
std::string quoted(const std::string& name) {
  return name.find_first_of(" \t#") == std::string::npos ? name : "\"" + name + "\"";
}

} // namespace

json arrangementToJson(const Arrangement& a) {
  json clips = json::array();
  for (const Clip& c : a.clips)
    clips.push_back({{"track", c.track},
                     {"pair", c.pair},
                     {"start", c.start},
                     {"file", c.file},
                     {"length", c.length},
                     {"skip", c.skip},
                     {"gain", c.gain}});
  return {{"end", a.end},
          {"placement", std::vector<int>(a.placement, a.placement + 16)},
          {"volume", std::vector<int>(a.volume, a.volume + 16)},
          {"clips", clips}};
}

// Checks everything the page sent and stops at the first refusal. Clip files stay relative names,
// as arrangementText expects.
Arrangement arrangementFromJson(const json& j, const Folder& folder) {
  if (!j.is_object()) refuse(400, "the arrangement must be an object");
  Arrangement a;
  const int64_t most = kvotool::kLongestArrangement;
  a.end = intIn(j, "end", 0, most, 0, "the arrangement");
  if (a.end % 4) refuse(400, "the arrangement: end must be a multiple of 4 bytes (whole frames)");
  for (const char* key : {"placement", "volume"}) {
    if (!j.contains(key) || !j.at(key).is_array() || j.at(key).size() != 16)
      refuse(400, std::string("the arrangement: ") + key + " must list the 16 tracks");
    for (int t = 0; t < 16; ++t) {
      const json& v = j.at(key)[size_t(t)];
      // The keys are told apart by their first letter: placement goes up to 3, volume up to 32767.
      // In both, -1 means not set.
      const int hi = key[0] == 'p' ? 3 : 32767;
      if (!v.is_number_integer() || v.get<int>() < -1 || v.get<int>() > hi)
        refuse(400, std::string("the arrangement: ") + key + " of track " + std::to_string(t) +
                        " must be -1.." + std::to_string(hi));
      (key[0] == 'p' ? a.placement : a.volume)[t] = v.get<int>();
    }
  }
  if (!j.contains("clips") || !j.at("clips").is_array())
    refuse(400, "the arrangement: clips must be a list");
  // A paired clip counts on both of its tracks.
  int perTrack[16] = {};
  int n = 0;
  for (const json& c : j.at("clips")) {
    const std::string what = "clip " + std::to_string(++n);
    if (!c.is_object()) refuse(400, what + " must be an object");
    Clip clip{};
    clip.track = intIn(c, "track", 0, 15, -1, what);
    // A pair: the clip's left channel on `track` (placed left), its right on
    // `pair` (placed right), as TRACK+PAIR in the file.
    clip.pair = intIn(c, "pair", -1, 15, -1, what);
    clip.start = intIn(c, "start", 0, most, -1, what);
    clip.length = intIn(c, "length", 0, most, 0, what);
    clip.skip = intIn(c, "skip", 0, most, 0, what);
    clip.gain = intIn(c, "gain", 0, 65536, 256, what);
    if (clip.track < 0 || clip.start < 0) refuse(400, what + ": track and start are needed");
    if (clip.pair == clip.track) refuse(400, what + ": a pair is two different tracks");
    // The OR keeps a low bit set in any of the three: start 4, length 8 and skip 2 give 14, and 14
    // % 4 = 2 is refused.
    if ((clip.start | clip.length | clip.skip) % 4)
      refuse(400, what + ": start, length and skip must be whole frames (multiples of 4 bytes)");
    clip.file = stringIn(c, "file", what);
    // Only the check matters here; the resolved path is dropped.
    folder.resolve(clip.file, true);
    for (const int track : {clip.track, clip.pair}) {
      if (track < 0) continue;
      if (++perTrack[track] > kvotool::kClipsPerTrack)
        refuse(400, "track " + std::to_string(track) + " has more than " +
                        std::to_string(kvotool::kClipsPerTrack) +
                        " clips, as many as the engine queues");
      // A pair places its tracks left and right; nothing may place them otherwise.
      const int side = track == clip.track && clip.pair >= 0 ? 1 : track == clip.pair ? 2 : -1;
      if (side < 0) continue;
      // Sides given by earlier clips count too. A clip on 2+3 makes track 2 left and 3 right; a
      // later one on 3+2 wants 3 left and is refused.
      if (a.placement[track] != -1 && a.placement[track] != side)
        refuse(400, what + ": track " + std::to_string(track) + " is the " +
                        (side == 1 ? "left" : "right") + " of a pair, placed " + kPlaceWords[side] +
                        ", not " +
                        (a.placement[track] >= 0 ? kPlaceWords[a.placement[track]] : "") +
                        " (a track of a pair has its side)");
      a.placement[track] = side;
    }
    a.clips.push_back(clip);
  }
  for (int t = 0; t < 16; ++t) a.placedAt[t] = 0;
  // Sorting waits until the loop is done, so messages number the clips in the page's order. Clips
  // with equal starts keep that order.
  std::stable_sort(a.clips.begin(), a.clips.end(),
                   [](const Clip& x, const Clip& y) { return x.start < y.start; });
  return a;
}

std::string arrangementText(const Arrangement& a, const std::string& folderPrefix) {
  std::string t = "# kvo studio arrangement (tools/kvo/ARRANGEMENT.md)\n";
  if (a.end > 0) t += "end " + timeText(a.end) + "\n";
  // Collected before anything is written, because the place lines come ahead of the clips that
  // decide which tracks are paired.
  bool paired[16] = {};
  for (const Clip& c : a.clips)
    if (c.pair >= 0) paired[c.track] = paired[c.pair] = true;
  for (int i = 0; i < 16; ++i) {
    // A pair's tracks are placed by the pair.
    if (a.placement[i] >= 0 && !paired[i])
      t += "place " + std::to_string(i) + " " + kPlaceWords[a.placement[i]] + "\n";
    // Volume 0 is a real setting and is written; only -1 is left out.
    if (a.volume[i] >= 0)
      t += "volume " + std::to_string(i) + " " + std::to_string(a.volume[i]) + "\n";
  }
  for (const Clip& c : a.clips) {
    // With an empty prefix, track 2, pair 3, start 0, file "a b.wav" and gain 128 give: 2+3 0:0 "a
    // b.wav" gain=128. Length 0, skip 0 and gain 256 are the defaults and are left out.
    t += std::to_string(c.track) + (c.pair >= 0 ? "+" + std::to_string(c.pair) : "") + " " +
         timeText(c.start) + " " + quoted(folderPrefix + c.file);
    if (c.length) t += " length=" + timeText(c.length);
    if (c.skip) t += " skip=" + timeText(c.skip);
    if (c.gain != 256) t += " gain=" + std::to_string(c.gain);
    t += "\n";
  }
  return t;
}

Arrangement loadArrangementFile(const Folder& folder, const std::string& name) {
  Arrangement a = readTopLevel(folder, name, ".arr", kvotool::loadArrangement);
  // Clip files become names relative to the folder, the form arrangementToJson sends and
  // arrangementFromJson takes back.
  for (Clip& c : a.clips) {
    const std::string inside = folder.relative(c.file);
    if (inside.empty())
      refuse(400, name + ":" + std::to_string(c.line) +
                      ": the clip's file is missing or outside the project folder");
    c.file = inside;
  }
  std::stable_sort(a.clips.begin(), a.clips.end(),
                   [](const Clip& x, const Clip& y) { return x.start < y.start; });
  return a;
}

// ---- Drum patterns

json patternToJson(const DrumPattern& p, const Folder& folder) {
  json voices = json::array();
  for (const kvotool::Voice& v : p.voices) {
    // A sound outside the folder has no relative name, so its stored path is sent instead. Unset
    // gain and pitch go out as their defaults, so the page needs no notion of unset.
    const std::string file = folder.relative(v.file);
    voices.push_back(
        {{"file", file.empty() ? v.file : file},
         {"bars", v.bars},
         {"place", v.place},
         {"gain", v.settings.gain == kvotool::kUnset ? kvotool::kUnityGain : v.settings.gain},
         {"pitch", v.settings.pitch == kvotool::kUnset ? 0 : v.settings.pitch},
         {"reverse", v.settings.reverse == 1}});
  }
  return {{"voices", voices}, {"song", p.song}, {"from", p.from}, {"loop", p.loopBar}};
}

DrumPattern patternFromJson(const json& j, const Folder& folder) {
  if (!j.is_object()) refuse(400, "the pattern must be an object");
  DrumPattern p;
  if (!j.contains("voices") || !j.at("voices").is_array() ||
      j.at("voices").size() > size_t(kvotool::kDrumVoiceCount))
    refuse(400, "the pattern: voices must be a list of at most 10");
  int n = 0;
  for (const json& v : j.at("voices")) {
    // Voices are numbered from 0 in messages, while clips are numbered from 1.
    const std::string what = "voice " + std::to_string(n++);
    if (!v.is_object()) refuse(400, what + " must be an object");
    kvotool::Voice voice;
    // Unlike a clip, a voice keeps the full real path; patternText and patternToJson make it
    // relative again.
    voice.file = folder.resolve(stringIn(v, "file", what), true);
    if (!v.contains("bars") || !v.at("bars").is_array() || v.at("bars").empty() ||
        v.at("bars").size() > size_t(kvotool::kDrumRows - 1))
      refuse(400, what + ": bars must list 1..1002 bars of steps");
    for (const json& b : v.at("bars")) {
      // The range is tested before the cast to 16 bits, which would silently drop higher bits.
      if (!b.is_number_integer() || b.get<int64_t>() < 0 || b.get<int64_t>() > 0xFFFF)
        refuse(400, what + ": a bar's steps are a number 0..65535 (bit k: step k)");
      voice.bars.push_back(uint16_t(b.get<int>()));
    }
    voice.place = intIn(v, "place", 0, 3, 0, what);
    voice.settings.gain =
        intIn(v, "gain", -kvotool::kSliderMost, kvotool::kSliderMost, kvotool::kUnityGain, what);
    voice.settings.pitch = intIn(v, "pitch", -12, 12, 0, what);
    // The type is tested first because value() throws the JSON library's own error on another
    // type, not a RequestError.
    if (v.contains("reverse") && !v.at("reverse").is_boolean())
      refuse(400, what + ": reverse is true or false");
    voice.settings.reverse = v.value("reverse", false) ? 1 : 0;
    p.voices.push_back(voice);
  }
  if (j.contains("song")) {
    if (!j.at("song").is_array() || j.at("song").size() > 100)
      refuse(400, "the pattern: song must list at most 100 bars");
    for (const json& b : j.at("song")) {
      if (!b.is_number_integer() || b.get<int>() < 0 || b.get<int>() > kvotool::kSongBarMost)
        refuse(400, "the pattern: a song bar is 0.." + std::to_string(kvotool::kSongBarMost));
      p.song.push_back(b.get<int32_t>());
    }
  }
  // From 1 and loop 0 stand for missing keys, and patternText writes no line for them.
  p.from = intIn(j, "from", 1, kvotool::kDrumRows - 1, 1, "the pattern");
  p.loopBar = intIn(j, "loop", 0, kvotool::kDrumRows - 1, 0, "the pattern");
  return p;
}

std::string patternText(const DrumPattern& p, const Folder& folder) {
  static const char* const places[] = {"", "left", "right", "mute"};
  std::string t = "# kvo studio drum pattern (tools/kvo/DRUMS.md)\n";
  for (const kvotool::Voice& v : p.voices) {
    t += folder.relative(v.file);
    for (uint16_t bar : v.bars) {
      t += ' ';
      // Step 0 is the lowest bit and is written first: 4369 (0x1111) gives x...x...x...x...
      for (int k = 0; k < 16; ++k) t += bar >> k & 1 ? 'x' : '.';
    }
    if (v.place) t += std::string(" ") + places[v.place];
    // Unset and unity gain both leave the word out; pitch does the same with unset and 0.
    if (v.settings.gain != kvotool::kUnityGain && v.settings.gain != kvotool::kUnset)
      t += " gain=" + std::to_string(v.settings.gain);
    if (v.settings.pitch != 0 && v.settings.pitch != kvotool::kUnset)
      t += " pitch=" + std::to_string(v.settings.pitch);
    if (v.settings.reverse == 1) t += " reverse";
    t += "\n";
  }
  if (!p.song.empty()) {
    t += "song";
    for (int32_t b : p.song) t += " " + std::to_string(b);
    t += "\n";
  }
  if (p.from != 1) t += "from " + std::to_string(p.from) + "\n";
  if (p.loopBar) t += "loop " + std::to_string(p.loopBar) + "\n";
  return t;
}

DrumPattern loadPatternFile(const Folder& folder, const std::string& name) {
  DrumPattern p = readTopLevel(folder, name, ".drums", kvotool::readPattern);
  for (kvotool::Voice& v : p.voices) {
    const std::string inside = folder.relative(v.file);
    if (inside.empty())
      refuse(400,
             name + ": the voice's sound " + v.file + " is missing or outside the project folder");
    // Rebuilt from the real path, so a loaded voice has the same form as one from patternFromJson.
    v.file = folder.root() + "/" + inside;
  }
  return p;
}

} // namespace kvostudio
