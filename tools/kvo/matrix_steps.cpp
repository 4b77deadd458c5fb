// The play matrix grid's parser.
#include "matrix_steps.h"

#include <cctype>
#include <sstream>

namespace kvotool {

bool parseSteps(const std::string& text, std::vector<int32_t>* steps, std::string* error) {
  const auto fail = [error](const std::string& why) { return *error = why, false; };
  std::string clean;
  std::istringstream lines(text);
  // A line without '#' is kept whole, as find then gives npos. The added space stands in for the
  // line break, so "+1" at one line's end and "2" on the next do not join into "+12".
  for (std::string line; std::getline(lines, line);) clean += line.substr(0, line.find('#')) + ' ';
  for (size_t i = 0; i < clean.size();) {
    const char c = clean[i];
    if (std::isspace(static_cast<unsigned char>(c)) || c == '|') {
      ++i;
    } else if (c == '.') {
      steps->push_back(0);
      ++i;
    } else if (c == 'x' || c == 'X') {
      steps->push_back(kOwnPitch);
      ++i;
    } else if (c == '+' || c == '-') {
      size_t j = i + 1;
      int n = 0;
      // Takes two digits at most: "+123" is read as +12, and the '3' is then refused as no step.
      while (j < clean.size() && j < i + 3 && std::isdigit(static_cast<unsigned char>(clean[j])))
        n = n * 10 + (clean[j++] - '0');
      if (j == i + 1 || n > 12)
        return fail("'" + clean.substr(i, j - i) + "' is not a pitch of -12..+12 semitones");
      // Higher pitches have smaller values: "+3" gives 10, "-3" gives 16. The range is 1 to 25,
      // leaving 0 for a silent step.
      steps->push_back(kOwnPitch + (c == '+' ? -n : n));
      i = j;
    } else {
      return fail(std::string("'") + c + "' is no step: write '.', 'x', '+N' or '-N'");
    }
  }
  if (steps->empty()) return fail("the grid has no step");
  if (steps->size() > size_t(kMaxBars * kStepsPerBar))
    return fail("the grid has " + std::to_string(steps->size()) +
                " steps; the matrix holds 64 (4 bars)");
  return true;
}

} // namespace kvotool
