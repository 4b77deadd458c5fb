// kvo draw ARRANGEMENT OUT.png [--width PX]: the arrangement as a picture:
// one lane per track with its placement, each clip a box with its name and
// a small waveform of what it plays, the time axis below.
#include "commands.h"
#include "options.h"
#include "outputs.h"
#include "picture.h"
#include "sounds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace kvotool {

namespace {

// Layout in pixels: the label column, right margin, title strip, lane height and space between
// lanes. Lane i starts at y = 30 + 60 * i, and a width of 1000 leaves 852 for the time axis.
constexpr double kLabel = 112, kRight = 36, kTop = 30, kLane = 54, kGap = 6;

struct Colour {
  double r, g, b;
};

// Each placement in its own colour; a muted track in grey.
Colour placementColour(int placement) {
  switch (placement) {
  case 1: return {0.16, 0.52, 0.30};
  case 2: return {0.80, 0.42, 0.10};
  case 3: return {0.55, 0.55, 0.55};
  default: return {0.18, 0.36, 0.72};
  }
}

// Indexed by the same kinds as placementColour; the clamp turns -1 into "centre", so resolve
// defaults with placementOf first or tracks 6 and 7 get the wrong name.
const char* placementName(int placement) {
  static const char* const names[] = {"centre", "left", "right", "muted"};
  return names[std::clamp(placement, 0, 3)];
}

// The engine's default placement: tracks 6 and 7 left and right.
int placementOf(const Arrangement& a, int track) {
  if (a.placement[track] >= 0) return a.placement[track];
  return track == 6 ? 1 : track == 7 ? 2 : 0;
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is returned.
std::string baseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

} // namespace

int cmdDraw(int argc, char** argv) {
  std::string arr, png;
  int width = 1000;
  CLI::App app;
  app.add_option("ARRANGEMENT", arr)->required();
  app.add_option("OUT", png)->required();
  app.add_option("--width", width)->check(whole(300, 20000));
  if (const int code = parseCommand(app, argc, argv); code != kGoOn) return code;
  bool svg = false;
  if (!pictureOutput("draw", png, &svg)) return ExitUsage;
  catchSignals();
  Arrangement a;
  int exit = ExitDone;
  const int32_t length = loadPlayable(arr, "draw", png, &a, &exit);
  // 0 means failure, with the reason already printed and the code in exit. Some clips may have
  // been converted before it, so the cleanup runs here too. Leaving now also keeps the division by
  // length below from meeting 0.
  if (length == 0) {
    removeConvertedFiles();
    return exit;
  }
  const double plot = width - kLabel - kRight;
  const double seconds = length / double(KVO_BYTES_PER_SECOND);
  // Pixels per arrangement byte, used for clip positions and waveform columns alike. In a 10 s
  // arrangement (1764000 bytes) 852 pixels wide, a clip at 5 s starts 426 pixels into the plot.
  const double perByte = plot / length;

  // The lanes: every track with a clip, a placement or a volume.
  std::vector<int> lanes;
  for (int t = 0; t < 16; ++t) {
    const bool used = a.placement[t] >= 0 || a.volume[t] >= 0 ||
                      std::any_of(a.clips.begin(), a.clips.end(),
                                  [t](const Clip& c) { return c.track == t || c.pair == t; });
    if (used) lanes.push_back(t);
  }
  // Each file's columns at the picture's scale, read once.
  // A pair's clip is drawn on both its tracks, each with its channel.
  struct Drawn {
    const Clip* clip;
    int track;
    const std::string* file;
  };
  // Holds pointers into a.clips and its strings, so the clip list must not change until drawing is
  // done.
  std::vector<Drawn> drawn;
  for (const Clip& c : a.clips) {
    drawn.push_back({&c, c.track, &c.playFile});
    if (c.pair >= 0) drawn.push_back({&c, c.pair, &c.playFileRight});
  }
  std::map<std::string, Columns> columns;
  for (const Drawn& d : drawn) {
    const Clip& c = *d.clip;
    // Clips that share a file share its columns. The test must come before columns[*d.file] below,
    // which creates the entry.
    if (columns.count(*d.file)) continue;
    // Covers the whole file, not just the stretch played, at one column per pixel, so clips with
    // different skips can use the same set. At least one column is asked for, and at most 1 << 20.
    const int n = std::max(1, static_cast<int>(std::ceil(c.fileLength * perByte)));
    std::string error;
    if (!soundColumns(*d.file, std::min(n, 1 << 20), &columns[*d.file], &error)) {
      std::fprintf(stderr, "kvo draw: %s:%d: %s: %s\n", arr.c_str(), c.line, c.file.c_str(), error.c_str());
      removeConvertedFiles();
      // A read that fails after a signal reports the signal, such as 130 for SIGINT, rather than a
      // bad input file.
      return interrupted() ? ExitInterrupted + interruptSignal() : ExitBadInput;
    }
  }
  // The columns are now in memory, so the converted files are no longer needed and the exits below
  // have nothing to remove. From here their paths serve only as keys of the map.
  removeConvertedFiles();

  const double lanesHeight = lanes.size() * (kLane + kGap);
  // The extra 50 pixels leave room for the time axis: three lanes give 30 + 180 + 50 = 260.
  const int height = static_cast<int>(kTop + lanesHeight + 50);
  cairo_surface_t* surface = newPicture(png, svg, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  char title[64];
  std::snprintf(title, sizeof title, "  %.3f s, %.2f bars, %zu clips", seconds,
                length / double(KVO_BYTES_PER_BAR), a.clips.size());
  text(cr, 8, 19, 13, baseName(arr), true);
  cairo_text_extents_t e;
  // Cairo measures with the context's current font, so this has to directly follow the drawing of
  // the name; its advance sets where the rest of the title starts.
  cairo_text_extents(cr, baseName(arr).c_str(), &e);
  text(cr, 8 + e.x_advance, 19, 12, title);

  const double axisY = kTop + lanesHeight;
  for (size_t i = 0; i < lanes.size(); ++i) {
    const int t = lanes[i];
    const double y = kTop + i * (kLane + kGap);
    const int placement = placementOf(a, t);
    const Colour col = placementColour(placement);
    cairo_set_source_rgb(cr, 0.95, 0.95, 0.97);
    cairo_rectangle(cr, kLabel, y, plot, kLane);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    text(cr, 8, y + 20, 12, "track " + std::to_string(t), true);
    cairo_set_source_rgb(cr, col.r, col.g, col.b);
    text(cr, 8, y + 36, 11, placementName(placement));
    if (a.volume[t] >= 0) {
      char v[32];
      std::snprintf(v, sizeof v, "volume %d", a.volume[t]);
      cairo_set_source_rgb(cr, 0.35, 0.35, 0.35);
      text(cr, 8, y + 50, 10, v);
    }
  }
  // Later painting covers earlier, so the axis goes on top of the lane backgrounds and under the
  // clips.
  drawTimeAxis(cr, kLabel, kTop, axisY, plot, seconds);
  for (const Drawn& d : drawn) {
    const Clip& c = *d.clip;
    // Possible when an end line comes before the clip's start; its box would otherwise get a
    // negative width before the 2-pixel minimum is applied.
    if (c.start >= length) continue;
    // The search succeeds because lanes holds each track that a clip or its pair uses.
    const size_t lane = static_cast<size_t>(std::find(lanes.begin(), lanes.end(), d.track) - lanes.begin());
    const double y = kTop + lane * (kLane + kGap);
    const double x0 = kLabel + c.start * perByte;
    // A clip that runs past the arrangement's end is cut there, so its box stays inside the plot.
    const double x1 = kLabel + std::min<int64_t>(clipEnd(c), length) * perByte;
    const double w = std::max(2.0, x1 - x0);
    const Colour col = placementColour(placementOf(a, d.track));
    cairo_set_source_rgba(cr, col.r, col.g, col.b, 0.22);
    // Lanes start at whole pixels, so the half-pixel inset puts the 1-pixel horizontal edges on a
    // single row instead of blurring them over two. fill_preserve keeps the path for the stroke.
    cairo_rectangle(cr, x0 + 0.5, y + 0.5, w - 1, kLane - 1);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, col.r, col.g, col.b);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    // The waveform of the stretch the clip plays, at its gain; the rest of
    // a clip longer than its file is silence.
    cairo_save(cr);
    cairo_rectangle(cr, x0, y, w, kLane);
    // Keeps a loud waveform or a long name inside the box. The restore at the end of the loop
    // lifts the clip region; without it each region would be intersected with the earlier ones.
    cairo_clip(cr);
    const Columns& cols = columns[*d.file];
    // Columns and pixels share one scale, so the skip converts straight to a column: 2 s (352800
    // bytes) at 852 pixels for 10 s starts at column 170.
    const int first = static_cast<int>(c.skip * perByte);
    const int count = std::max(1, static_cast<int>(std::round(w)));
    cairo_set_source_rgba(cr, col.r * 0.6, col.g * 0.6, col.b * 0.6, 0.9);
    // Starts 16 pixels down to leave a row for the name and ends 2 above the lane's bottom. A gain
    // of 512 doubles the waveform's height.
    drawColumns(cr, cols, first, count, x0, y + 16, count, kLane - 18, c.gain / 256.0);
    cairo_set_source_rgb(cr, 0.08, 0.08, 0.08);
    text(cr, x0 + 3, y + 12, 10, baseName(c.file));
    cairo_restore(cr);
  }
  // The arrangement's end.
  cairo_set_source_rgb(cr, 0.75, 0.1, 0.1);
  cairo_set_line_width(cr, 1.5);
  // The scale maps length to the full plot width, so the end falls on the plot's right edge.
  cairo_move_to(cr, kLabel + plot, kTop - 4);
  cairo_line_to(cr, kLabel + plot, axisY);
  cairo_stroke(cr);
  text(cr, kLabel + plot - 10, kTop - 6, 10, "end");
  // The context is released before finishPicture completes the surface it draws on.
  cairo_destroy(cr);
  std::string error;
  const bool ok = finishPicture(surface, png, svg, &error);
  if (!ok) {
    std::fprintf(stderr, "kvo draw: cannot write %s: %s\n", png.c_str(), error.c_str());
    return ExitOutput;
  }
  if (!quiet()) std::fprintf(stderr, "kvo draw: %s drawn into %s\n", arr.c_str(), png.c_str());
  return ExitDone;
}

} // namespace kvotool
