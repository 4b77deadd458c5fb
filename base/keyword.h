// Keywords of the command calls (REffekt, RDrum, RpDrum) are compared
// without regard to the case of ASCII letters.
#pragma once

namespace kvo {

// Equal but for the case of ASCII letters.
inline bool sameKeyword(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    const unsigned char lx = x >= 'A' && x <= 'Z' ? x + 32 : x;
    const unsigned char ly = y >= 'A' && y <= 'Z' ? y + 32 : y;
    if (lx != ly) return false;
    if (x == 0) return true;
  }
}

} // namespace kvo
