// The drum pattern file's parser.
#include "drum_pattern.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kvotool {

namespace {

// Step k sets bit k, so the first character is the lowest bit: "x...x...x...x..." sets bits 0, 4,
// 8 and 12, which gives 0x1111. After a bad character the bits are half filled, and readPattern
// drops them.
bool parseSteps(const std::string& word, uint16_t* bits) {
  if (word.size() != 16) return false;
  *bits = 0;
  for (int k = 0; k < 16; ++k) {
    if (word[size_t(k)] == 'x' || word[size_t(k)] == 'X')
      *bits |= uint16_t(1u << k);
    else if (word[size_t(k)] != '.')
      return false;
  }
  return true;
}

// A whole number within lo..hi.
bool parseInt(const std::string& text, int32_t lo, int32_t hi, int32_t* out) {
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old error would
  // otherwise refuse a good number.
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || errno || v < lo || v > hi) return false;
  *out = int32_t(v);
  return true;
}

// A voice's own setting in the pattern: gain=V, pitch=N or reverse.
bool parseVoiceSetting(const std::string& w, VoiceSettings* s) {
  // A flag rather than a number: it sets 1, while an absent word leaves kUnset so that the command
  // line's choice applies.
  if (w == "reverse") return s->reverse = 1, true;
  if (w.rfind("gain=", 0) == 0) return parseInt(w.substr(5), -kSliderMost, kSliderMost, &s->gain);
  if (w.rfind("pitch=", 0) == 0) return parseInt(w.substr(6), -12, 12, &s->pitch);
  return false;
}

} // namespace

bool parseBarList(const std::string& text, std::vector<int32_t>* out) {
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    char* end = nullptr;
    const long b = std::strtol(item.c_str(), &end, 10);
    // No errno is needed here: an overflowing number comes back as the largest or smallest long,
    // which the range refuses. An empty item, as in "0,,8", is refused too.
    if (item.empty() || *end || b < 0 || b > kSongBarMost) return false;
    out->push_back(int32_t(b));
  }
  return !out->empty();
}

bool readPattern(const std::string& path, DrumPattern* p, std::string* error) {
  const auto fail = [error](const std::string& why) { return *error = why, false; };
  std::ifstream in(path);
  if (!in) return fail("cannot read " + path);
  const std::filesystem::path dir = std::filesystem::path(path).parent_path();
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    // The cut comes before the split into words, so a # ends the line even inside a file name.
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::stringstream words(line);
    std::string first;
    if (!(words >> first)) continue;
    const std::string where = path + ":" + std::to_string(number) + ": ";
    if (first == "song") {
      // The words are joined with commas so that parseBarList reads both spellings: "song 0 8 16"
      // becomes "0,8,16". A further song line adds its bars to the earlier ones.
      std::string rest, w;
      while (words >> w) rest += (rest.empty() ? "" : ",") + w;
      if (!parseBarList(rest, &p->song)) return fail(where + "song needs bar numbers");
    } else if (first == "from" || first == "loop") {
      int32_t n = 0;
      if (!(words >> n) || n < 1 || n > kDrumRows - 1)
        return fail(where + first + " needs a bar 1..1002");
      (first == "from" ? p->from : p->loopBar) = n;
    } else {
      // Any other first word is a voice's file, so a file called "loop" has to be written
      // "./loop". A voice's position in the list is also its slot in the engine.
      if (p->voices.size() == kDrumVoiceCount) return fail(where + "at most 10 voices");
      Voice v;
      // An absolute path replaces the directory here, so it stays as written.
      v.file = (dir / first).string();
      std::string w;
      while (words >> w) {
        uint16_t bits = 0;
        if (w == "left" || w == "right" || w == "mute" || w == "both") {
          v.place = w == "left" ? 1 : w == "right" ? 2 : w == "mute" ? 3 : 0;
        } else if (w == "reverse" || w.find('=') != std::string::npos) {
          // A word with = is taken as a setting before steps are tried, so a misspelt name gets
          // the message about settings.
          if (!parseVoiceSetting(w, &v.settings))
            return fail(where + "'" + w + "' is not gain=-32767..32767, pitch=-12..12 or reverse");
        } else if (w != "|") {
          // Each group of 16 steps is one more bar; a lone | is skipped and only helps the eye.
          if (!parseSteps(w, &bits)) return fail(where + "'" + w + "' is not 16 steps of x and .");
          v.bars.push_back(bits);
        }
      }
      if (v.bars.empty()) return fail(where + "a voice needs its steps");
      // One row fewer than kDrumRows, which keeps the last row free for the one-shot bar.
      if (v.bars.size() > size_t(kDrumRows - 1)) return fail(where + "at most 1002 bars");
      p->voices.push_back(v);
    }
  }
  if (p->voices.empty()) return fail(path + ": no voice");
  return true;
}

} // namespace kvotool
