// The sound files kvo writes: what the output's extension (or --type) names,
// written through libsndfile; `-` is standard output (WAV unless --type).
// The engine writes WAV: a WAV output that is a file of its own is written by
// the engine in place, any other first into the run's directory and then
// converted.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace kvotool {

struct SoundOutput {
  std::string path;      // as given; "-": standard output
  int format = 0;        // libsndfile's format: major type and encoding
  std::string wav;       // where the WAV is written first: `path` itself, or a file in the run's directory
  bool toStdout() const { return path == "-"; }
  bool direct() const { return wav == path; }
};

// --type wav|flac|ogg|aiff on the command's parser.
void addTypeOption(CLI::App& app, std::string* type);

// The output `path` in the format `type` names, else its extension's
// (.wav, .flac, .ogg/.oga, .aif/.aiff; `-`: WAV), its WAV first named after
// `stem`. False with the reason on stderr after "kvo CMD: " (a usage error:
// exit 2) when neither names a format kvo writes.
bool soundOutput(const char* cmd, const std::string& path, const std::string& type,
                 const std::string& stem, SoundOutput* out);

// The WAV file written for `out` turned into `out` in its format (nothing to
// do when the WAV is the output itself), copied onto standard output for
// `-`. False with the reason in `error`.
bool finishSoundOutput(const SoundOutput& out, std::string* error);

// Where a picture goes: PNG or SVG by the extension; false with the reason on
// stderr after "kvo CMD: " (a usage error) for any other.
bool pictureOutput(const char* cmd, const std::string& path, bool* svg);

} // namespace kvotool
