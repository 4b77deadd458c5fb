// Pictures and screen effects: the table of loaded pictures, the play cursor,
// the checkerboard brush and the busy pointer.
#pragma once

#include "base/calls.h" // the exported calls defined here
#include "engine/state.h"

#include <cstdint>

namespace kvo {

// Bytes per row read from a file for this width and bit count.
int32_t APictureRowBytes(int32_t width, int32_t bitCount);
// Colour table bytes read from a file for this header.
int32_t APictureColourBytes(const plat::BitmapInfoHeader& header);

// Start-up: no cursor drawn, its longest step for the configuration.
void AResetCursor();

} // namespace kvo
