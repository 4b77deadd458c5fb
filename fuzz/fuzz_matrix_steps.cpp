// The kvo tool's play matrix grid parser on any text: what it accepts is 1..64
// steps, each 0 (not struck) or a pitch 1..25, and written out again as the
// format has it ('.', 'x', '+N', '-N') it reads back the same; a refusal says
// why and never keeps more steps than the matrix holds.
#include "tools/kvo/matrix_steps.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kvotool;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<int32_t> steps;
  std::string error;
  if (!parseSteps(text, &steps, &error)) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  if (steps.empty() || steps.size() > size_t(kMaxBars * kStepsPerBar)) __builtin_trap();
  std::string again;
  for (size_t i = 0; i < steps.size(); ++i) {
    const int32_t s = steps[i];
    if (s < 0 || s > 2 * kOwnPitch - 1) __builtin_trap();
    if (i % kStepsPerBar == 0 && i > 0) again += " | ";
    if (s == 0)
      again += '.';
    else if (s == kOwnPitch)
      again += 'x';
    else
      again += (s < kOwnPitch ? "+" : "-") +
               std::to_string(s < kOwnPitch ? kOwnPitch - s : s - kOwnPitch) + ' ';
  }
  std::vector<int32_t> read;
  if (!parseSteps(again, &read, &error) || read != steps) __builtin_trap();
  return 0;
}
