// The tool's pictures, drawn with cairo: waveform columns, the time axis in
// seconds and bars of the engine's 140 bpm grid, and PNG output.
#pragma once

#include <cairo.h>
#include <cairo-svg.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kvotool {

// The extremes of n equal stretches of a sound, -1..1, all channels together.
struct Columns {
  std::vector<float> low, high; // low > high: the stretch holds no sound
  double seconds = 0;           // the sound's length
};

// Columns of a sound the engine plays (`path`: a WAV file, or a tP clip
// rendered through the engine); false with the reason in `error`.
bool soundColumns(const std::string& path, int n, Columns* out, std::string* error);
// The same, one Columns per channel of a stereo sound (else one for all).
bool soundLanes(const std::string& path, int n, std::vector<Columns>* out, std::string* error);

// Columns [first, first + count) of `c` drawn into the box (x, y, w, h),
// `gain` times as tall, centred on the box's middle.
void drawColumns(cairo_t* cr, const Columns& c, int first, int count, double x, double y, double w,
                 double h, double gain);

// The time axis under a plot of `seconds` from x to x + w at height y: bar
// lines over the plot (from top to y), BAR:STEP labels of the bars and a row
// of seconds below. Returns the height it takes below y.
double drawTimeAxis(cairo_t* cr, double x, double top, double y, double w, double seconds);

// The width of `s` in the tool's font at `size`.
double textWidth(cairo_t* cr, double size, const std::string& s, bool bold = false);

// Text at (x, y) (its baseline), in the tool's font.
void text(cairo_t* cr, double x, double y, double size, const std::string& s, bool bold = false);

// A picture of w x h pixels to draw on: an SVG file at `path` (written as it
// is drawn), else an image for a PNG file.
cairo_surface_t* newPicture(const std::string& path, bool svg, int w, int h);

// Finishes the picture (the SVG file, or the image written as a PNG file) and
// destroys it with cairo's caches; false with the reason in `error`.
bool finishPicture(cairo_surface_t* s, const std::string& path, bool svg, std::string* error);

} // namespace kvotool
