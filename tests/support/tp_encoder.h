// A test encoder for coded "tP" clips: 16-bit PCM becomes a header and a
// payload of single steps, dictionary definitions and replays of entries
// already defined, so that the decoder is tried on real streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tptest {

struct EncodeOptions {
  // Lengths of the step runs, used in turn (1: a single-step code; 2 to 11: a
  // dictionary entry, replayed when the same run was defined before).
  std::vector<int> runLengths{1, 3, 5, 8, 11, 2, 7, 9, 4, 10, 6};
  // Length byte of the header's free field (1 to 127).
  int fieldLength = 5;
};

struct Encoded {
  std::vector<uint8_t> bytes;  // header and payload
  size_t payloadOffset = 0;    // 12 + field length
  int16_t startValue = 0;      // the decoder's start value R (twice the stored one)
  std::vector<int16_t> decoded; // what the stream decodes to, R0 first
  int definitions = 0;          // codes 244..254
  int replays = 0;              // codes 0..243
  int singles = 0;              // code 255
};

// deltaTable: the 256 steps of the format.
Encoded encodeTp(const std::vector<int16_t>& pcm, const int16_t* deltaTable,
                 const EncodeOptions& options = {});

} // namespace tptest
