/*
 * Reduces a sound file to the lowest and highest sample of each of n columns, and draws those
 * columns, text and a time axis with cairo. The samples pass through libsndfile into one set of
 * columns per lane, which can then be merged into one. The drawing functions share only the
 * caller's cairo context, whose font, colour and line width they change and leave changed. A
 * picture is created first, drawn on through a context, then finished once, which also releases
 * it.
 */
#include "picture.h"

#include "arrangement.h"
#include "sounds.h"

#include <fontconfig/fontconfig.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kvotool {

bool soundLanes(const std::string& path, int n, std::vector<Columns>* out, std::string* error) {
  std::string wav = path;
  // libsndfile does not read the engine's coded clips: the engine renders it.
  if (!renderCodedClip(path, &wav, error)) return false;
  // For reading, libsndfile wants the info zeroed before the call; it fills in rate, channels and
  // frames.
  SF_INFO info{};
  SNDFILE* sf = sf_open(wav.c_str(), SFM_READ, &info);
  if (!sf) {
    *error = std::string("cannot be read as a sound: ") + sf_strerror(nullptr);
    return false;
  }
  // Only exactly two channels get a lane each; with three or more, all channels fall into lane 0.
  const int lanes = info.channels == 2 ? 2 : 1;
  out->assign(size_t(lanes), Columns{});
  for (Columns& c : *out) {
    // Low starts above high, so the first sample sets the range, and a column no frame reaches
    // stays recognizable as empty.
    c.low.assign(static_cast<size_t>(n), 1.0f);
    c.high.assign(static_cast<size_t>(n), -1.0f);
    c.seconds = info.samplerate > 0 ? double(info.frames) / info.samplerate : 0;
  }
  std::vector<float> block(static_cast<size_t>(4096) * info.channels);
  sf_count_t frame = 0;
  for (sf_count_t got; (got = sf_readf_float(sf, block.data(), 4096)) > 0;) {
    for (sf_count_t i = 0; i < got; ++i, ++frame) {
      // With n = 4 and 10 frames, frames 0-2 go to column 0, 3-4 to 1, 5-7 to 2 and 8-9 to 3. The
      // bounds cover a stated length of 0 and frames beyond the stated length. n must be at least
      // 1.
      const size_t col = static_cast<size_t>(std::min<int64_t>(n - 1, frame * n / std::max<sf_count_t>(1, info.frames)));
      for (int c = 0; c < info.channels; ++c) {
        const float v = block[static_cast<size_t>(i) * info.channels + c];
        Columns& lane = (*out)[size_t(lanes == 2 ? c : 0)];
        lane.low[col] = std::min(lane.low[col], v);
        lane.high[col] = std::max(lane.high[col], v);
      }
    }
  }
  sf_close(sf);
  return true;
}

bool soundColumns(const std::string& path, int n, Columns* out, std::string* error) {
  std::vector<Columns> lanes;
  if (!soundLanes(path, n, &lanes, error)) return false;
  *out = lanes[0];
  // A stereo sound's lanes together.
  for (size_t l = 1; l < lanes.size(); ++l) {
    // Both lanes have n columns, and an empty one (1, -1) changes nothing under min and max.
    for (size_t k = 0; k < out->low.size(); ++k) {
      out->low[k] = std::min(out->low[k], lanes[l].low[k]);
      out->high[k] = std::max(out->high[k], lanes[l].high[k]);
    }
  }
  return true;
}

void drawColumns(cairo_t* cr, const Columns& c, int first, int count, double x, double y, double w,
                 double h, double gain) {
  const double mid = y + h / 2, half = h / 2;
  const double step = w / std::max(1, count);
  cairo_set_line_width(cr, std::max(1.0, step));
  for (int i = 0; i < count; ++i) {
    const size_t k = static_cast<size_t>(first + i);
    // A skipped column leaves its gap: the position comes from i, not from the columns drawn.
    if (first + i < 0 || k >= c.low.size() || c.low[k] > c.high[k]) continue;
    const double lo = std::clamp(c.low[k] * gain, -1.0, 1.0), hi = std::clamp(c.high[k] * gain, -1.0, 1.0);
    const double cx = x + (i + 0.5) * step;
    cairo_move_to(cr, cx, mid - hi * half);
    // The extra unit keeps silence visible: with y = 0, h = 100 and low = high = 0 the line runs
    // from 50 to 51.
    cairo_line_to(cr, cx, mid - lo * half + 1);
  }
  cairo_stroke(cr);
}

double textWidth(cairo_t* cr, double size, const std::string& s, bool bold) {
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t e;
  cairo_text_extents(cr, s.c_str(), &e);
  // The advance, unlike the ink's width, counts spaces at the ends.
  return e.x_advance;
}

void text(cairo_t* cr, double x, double y, double size, const std::string& s, bool bold) {
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, s.c_str());
}

namespace {

// The smallest of the steps that leaves at least `pixels` between marks.
double niceStep(double perUnit, double pixels, const std::vector<double>& steps) {
  // The steps must ascend. At 10 pixels per second and 56 wanted, 5 gives 50 and fails, so 10 is
  // taken.
  for (double s : steps)
    if (s * perUnit >= pixels) return s;
  // Past the list, a multiple of the last step: at 0.01 pixels per unit, 1200 covers 12 pixels, so
  // 56 needs 5 of them, 6000.
  return steps.back() * std::ceil(pixels / (steps.back() * perUnit));
}

// Measures in the font already selected, so the caller must set it first.
double textWidth(cairo_t* cr, const std::string& s) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, s.c_str(), &e);
  return e.x_advance;
}

} // namespace

double drawTimeAxis(cairo_t* cr, double x, double top, double y, double w, double seconds) {
  if (seconds <= 0) seconds = 1;
  const double perSecond = w / seconds;
  const double barSeconds = double(KVO_BYTES_PER_BAR) / KVO_BYTES_PER_SECOND;
  // Bars: a line over the plot at each bar (at each step too when there is
  // room), BAR:STEP labels under the axis.
  const double perBar = perSecond * barSeconds;
  // Sixteen steps to a bar, drawn once each has at least 6 pixels.
  const bool steps = perBar >= 16 * 6;
  cairo_set_line_width(cr, 1);
  for (int64_t k = 0; k * barSeconds / (steps ? 16 : 1) <= seconds; ++k) {
    const bool bar = !steps || k % 16 == 0;
    // The half pixel centres a line of width 1 on a pixel, which keeps it sharp.
    const double px = std::round(x + k * (barSeconds / (steps ? 16 : 1)) * perSecond) + 0.5;
    cairo_set_source_rgba(cr, 0.35, 0.35, 0.5, bar ? 0.35 : 0.12);
    cairo_move_to(cr, px, top);
    cairo_line_to(cr, px, y);
    cairo_stroke(cr);
  }
  const int barEvery = static_cast<int>(niceStep(perBar, 44, {1, 2, 4, 8, 16, 32, 64, 128}));
  cairo_set_source_rgb(cr, 0.25, 0.25, 0.45);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 11);
  for (int64_t b = 0; b * barSeconds <= seconds; b += barEvery) {
    const double px = x + b * barSeconds * perSecond;
    const std::string label = std::to_string(b) + ":0";
    text(cr, px - textWidth(cr, label) / 2, y + 14, 11, label);
  }
  // The axis line and the seconds.
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  cairo_move_to(cr, x, y + 20.5);
  cairo_line_to(cr, x + w, y + 20.5);
  cairo_stroke(cr);
  const double every = niceStep(perSecond, 56, {0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60,
                                                120, 300, 600, 1200});
  // The tolerance keeps the last mark: 3 * 0.1 comes out slightly above 0.3 in floating point.
  for (int64_t k = 0; k * every <= seconds + 1e-9; ++k) {
    const double t = k * every;
    const double px = std::round(x + t * perSecond) + 0.5;
    cairo_move_to(cr, px, y + 20.5);
    cairo_line_to(cr, px, y + 25.5);
    cairo_stroke(cr);
    char label[32];
    std::snprintf(label, sizeof label, every < 0.1 ? "%.2f s" : every < 1 ? "%.1f s" : "%.0f s", t);
    text(cr, px - textWidth(cr, label) / 2, y + 38, 11, label);
  }
  text(cr, x - 16 - textWidth(cr, "bar"), y + 14, 11, "bar");
  // The seconds' baseline is at 38; the other 6 leave room below it.
  return 44;
}

cairo_surface_t* newPicture(const std::string& path, bool svg, int w, int h) {
  // The image starts out black, so a light background has to be painted by the caller.
  return svg ? cairo_svg_surface_create(path.c_str(), w, h)
             : cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
}

bool finishPicture(cairo_surface_t* s, const std::string& path, bool svg, std::string* error) {
  cairo_status_t st;
  if (svg) {
    // Finishing writes out the rest of the SVG, so the status is read after it, and before the
    // surface is destroyed.
    cairo_surface_finish(s);
    st = cairo_surface_status(s);
  } else {
    st = cairo_surface_write_to_png(s, path.c_str());
  }
  cairo_surface_destroy(s);
  // The fonts' caches go too: the picture is the last thing drawn.
  cairo_debug_reset_static_data();
  // Fontconfig goes last, as cairo's font caches hold its objects. The caller's context must
  // already be destroyed, because cairo's reset requires that none of its objects remain.
  FcFini();
  if (st == CAIRO_STATUS_SUCCESS) return true;
  *error = cairo_status_to_string(st);
  return false;
}

} // namespace kvotool
