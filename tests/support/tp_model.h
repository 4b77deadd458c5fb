// A plain model of the coded "tP" decoder, written from the format's rules for
// the kernel and playback tests: codes 0..243 play a dictionary entry, 244..254
// define an entry of 1..11 steps and play it, 255 plays one step. An entry
// plays to its end mark or the end of the entry area; an undefined entry plays
// five silent steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tptest {

struct TpModel {
  static constexpr int kEntryWords = 8;     // entry e starts at word 8e
  static constexpr int kEntryAreaWords = 2080;
  static constexpr int16_t kEnd = -1;       // an entry's end mark

  std::vector<int16_t> dict = std::vector<int16_t>(kEntryAreaWords, 0);
  std::vector<bool> defined = std::vector<bool>(256, false);
  int16_t r = 0;

  // Entry 0 as the reset leaves it (five zero steps, defined), R at `start`.
  explicit TpModel(int16_t start = 0) : r(start) {
    dict[5] = kEnd;
    defined[0] = true;
  }

  // Decodes the code at in[p] and moves p past it: the R values it plays.
  std::vector<int16_t> code(const uint8_t* in, size_t& p, const int16_t* delta) {
    std::vector<int16_t> played;
    const int c = in[p++];
    if (c == 255) {
      r = static_cast<int16_t>(r + delta[in[p++]]);
      played.push_back(r);
      return played;
    }
    int e = c;
    if (c >= 244) {
      e = in[p++];
      const int n = c - 243;
      for (int i = 0; i < n; ++i) dict[size_t(e * kEntryWords + i)] = delta[in[p++]];
      dict[size_t(e * kEntryWords + n)] = kEnd;
      defined[size_t(e)] = true;
    }
    if (!defined[size_t(e)]) return std::vector<int16_t>(5, r);
    for (int w = e * kEntryWords; w < kEntryAreaWords && dict[size_t(w)] != kEnd; ++w) {
      r = static_cast<int16_t>(r + dict[size_t(w)]);
      played.push_back(r);
    }
    return played;
  }
};

// A whole coded clip (header and payload), decoded afresh: the start value
// (twice the stored one) first, then what each code plays.
inline std::vector<std::vector<int16_t>> tpGroups(const std::vector<uint8_t>& clip,
                                                  const int16_t* delta) {
  const size_t b = clip[4];
  const uint16_t stored = static_cast<uint16_t>(clip[10 + b] | clip[11 + b] << 8);
  TpModel m(static_cast<int16_t>(static_cast<uint16_t>(stored * 2)));
  std::vector<std::vector<int16_t>> groups{{m.r}};
  for (size_t i = 12 + b; i < clip.size();) groups.push_back(m.code(clip.data(), i, delta));
  return groups;
}

} // namespace tptest
