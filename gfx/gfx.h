// Pictures and screen effects: the table of loaded pictures, the play cursor,
// the checkerboard brush and the busy pointer.
#pragma once

#include "engine/state.h"

#include <cstdint>

namespace kvo {

// Bitmaps.
int32_t ALoad(PictureInfo* info);
int32_t AClose(intptr_t dc);
int32_t ACloseAll();
// Bytes per row read from a file for this width and bit count.
int32_t APictureRowBytes(int32_t width, int32_t bitCount);
// Colour table bytes read from a file for this header.
int32_t APictureColourBytes(const plat::BitmapInfoHeader& header);

// Start-up: no cursor drawn, its longest step for the configuration.
void AResetCursor();

// Play cursor, pattern brush and busy pointer.
int32_t ABilder(intptr_t dc, intptr_t window, int32_t offset, int32_t scale, int32_t left,
                int32_t top, int32_t height);
int32_t ABildpos();
int32_t Fade();
intptr_t Extra();
int32_t ExtraAus();
int32_t ASetCur(int32_t restore);

} // namespace kvo
