// kvo wave FILE [--columns N] [--png OUT.png]: the columns AWelle computes
// for a sound file, printed; or the sound drawn as a waveform picture with a
// time axis in seconds and bars.
#include "commands.h"
#include "options.h"
#include "outputs.h"
#include "picture.h"
#include "sounds.h"

#include "kvo32t2.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace kvotool {

namespace {

// Turns a sound file into a text table or a drawing, depending on whether an output picture was
// named. Without one, cmdWave hands over to printColumns, which asks AWelle about the file
// directly. With one, the sound is examined, converted if need be and read into lanes of columns,
// which are then drawn with cairo. Converted files last just until the lanes are in memory, so the
// exits before that point remove them too.
constexpr int kTextColumns = 80, kPictureColumns = 800, kMaxColumns = 100000;
// The left margin holds the scale labels, the right one the L and R of a stereo sound, the top one
// the title.
constexpr double kLeft = 44, kRight = 36, kTop = 26, kPlotHeight = 200;

int printColumns(const std::string& file, int columns) {
  // Two values per column, the minimum at 2i and the maximum at 2i + 1: 80 columns need 160.
  std::vector<int16_t> col(2 * static_cast<size_t>(columns));
  if (AWelle(file.c_str(), columns, col.data()) != 0) {
    // AWelle's result is not used for the message; the file is examined afterwards to find the
    // reason in words.
    const SoundFile s = examineSound(file);
    std::fprintf(stderr, "kvo wave: %s: %s\n", file.c_str(), s.error.empty() ? "shorter than 90 bytes" : s.error.c_str());
    return ExitBadInput;
  }
  std::printf("# column minimum maximum\n");
  for (int i = 0; i < columns; ++i) std::printf("%d %d %d\n", i, col[2 * i], col[2 * i + 1]);
  return ExitDone;
}

} // namespace

int cmdWave(int argc, char** argv) {
  std::string file, png;
  // 0 stands for "not given", as the option accepts 1 and up; the default then depends on the
  // output, 80 for text and 800 for a picture.
  int columns = 0;
  CLI::App app;
  app.add_option("FILE", file)->required();
  // OUT and --png fill the same variable, so giving both is refused rather than one silently
  // replacing the other.
  CLI::Option* positional = app.add_option("OUT", png);
  app.add_option("--png", png)->excludes(positional);
  app.add_option("--columns", columns)->check(whole(1, kMaxColumns));
  if (const int code = parseCommand(app, argc, argv); code != kGoOn) return code;
  if (png.empty()) return printColumns(file, columns ? columns : kTextColumns);
  if (!columns) columns = kPictureColumns;
  bool svg = false;
  if (!pictureOutput("wave", png, &svg)) return ExitUsage;

  catchSignals();
  SoundFile s = examineSound(file);
  int exit = ExitDone;
  if (s.error.empty() && !s.why.empty()) convertSound(&s);
  // Catches a fault found by the examination as well as one from the conversion just above.
  if (!s.error.empty()) {
    std::fprintf(stderr, "kvo wave: %s: %s\n", file.c_str(), s.error.c_str());
    removeConvertedFiles();
    return interrupted() ? ExitInterrupted + interruptSignal() : ExitBadInput;
  }
  if (sameFile(png, file)) {
    std::fprintf(stderr, "kvo wave: %s is the sound itself: writing it would destroy it\n", png.c_str());
    removeConvertedFiles();
    return ExitBadInput;
  }
  std::vector<Columns> lanes;
  std::string error;
  // The sound is not read when the output is refused. In that case `error` stays empty and nothing
  // more is printed below.
  const bool read =
      checkOutput("wave", png, "", nullptr, &exit) && soundLanes(s.playPath, columns, &lanes, &error);
  removeConvertedFiles();
  if (!read) {
    if (!error.empty()) std::fprintf(stderr, "kvo wave: %s: %s\n", file.c_str(), error.c_str());
    return exit ? exit : ExitBadInput;
  }

  // Without a '/' rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept.
  const std::string slash = file.substr(file.rfind('/') + 1);
  char length[32];
  std::snprintf(length, sizeof length, "  %.3f s, ", lanes[0].seconds);
  const std::string title = length + s.source;
  // The picture is at least as wide as its title.
  double titleWidth = 0;
  {
    // Measuring text needs a cairo context, but the real surface cannot be made before its width
    // is known; a one-pixel surface serves for that.
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    cairo_t* cr = cairo_create(scratch);
    titleWidth = textWidth(cr, 12, slash, true) + textWidth(cr, 12, title);
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);
  }
  const double w = columns, height = kTop + kPlotHeight + 48;
  // One column is one unit wide: 800 columns give 44 + 800 + 36 = 880, unless the title needs
  // more.
  const double width = std::max(kLeft + w + kRight, std::ceil(kLeft + titleWidth + 8));
  cairo_surface_t* surface =
      newPicture(png, svg, static_cast<int>(width), static_cast<int>(height));
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  text(cr, kLeft, 17, 12, slash, true);
  text(cr, kLeft + textWidth(cr, 12, slash, true), 17, 12, title);
  // The plot, one lane per channel of a stereo sound: full scale at a lane's
  // edges, the zero line in its middle.
  cairo_set_source_rgb(cr, 0.96, 0.96, 0.98);
  cairo_rectangle(cr, kLeft, kTop, w, kPlotHeight);
  cairo_fill(cr);
  drawTimeAxis(cr, kLeft, kTop, kTop + kPlotHeight, w, lanes[0].seconds);
  const double lane = kPlotHeight / lanes.size();
  for (size_t l = 0; l < lanes.size(); ++l) {
    const double top = kTop + l * lane;
    cairo_set_source_rgb(cr, 0.75, 0.75, 0.78);
    cairo_set_line_width(cr, 1);
    // The half unit centres the line of width 1 on a pixel row: the first of two lanes has it at
    // 26 + 50 + 0.5 = 76.5, covering row 76 alone.
    cairo_move_to(cr, kLeft, top + lane / 2 + 0.5);
    cairo_line_to(cr, kLeft + w, top + lane / 2 + 0.5);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.08, 0.16, 0.55);
    drawColumns(cr, lanes[l], 0, columns, kLeft, top, w, lane, 1);
    cairo_set_source_rgb(cr, 0.4, 0.4, 0.4);
    // The offsets of 3 part the labels where two lanes meet: "-1" of the upper lane is at 123 and
    // "+1" of the lower at 138. With one lane they are 0.
    for (const auto& [label, y] : {std::pair<const char*, double>{"+1", top + 9 + 3.0 * l},
                                   {"0", top + lane / 2 + 4}, {"-1", top + lane - 3.0 * (lanes.size() - 1 - l)}})
      text(cr, kLeft - 24, y, 10, label);
    if (lanes.size() == 2) text(cr, kLeft + w + 6, top + lane / 2 + 4, 11, l ? "R" : "L", true);
  }
  cairo_destroy(cr);
  const bool ok = finishPicture(surface, png, svg, &error);
  if (!ok) {
    std::fprintf(stderr, "kvo wave: cannot write %s: %s\n", png.c_str(), error.c_str());
    return ExitOutput;
  }
  if (!quiet()) std::fprintf(stderr, "kvo wave: %s drawn into %s\n", file.c_str(), png.c_str());
  return ExitDone;
}

} // namespace kvotool
