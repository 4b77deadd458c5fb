/*
 * Decides from a path and an optional --type which sound format to write and where the WAV is
 * rendered first, then converts that WAV when the render is done. soundOutput has to come first,
 * as it fills the SoundOutput; the caller renders into its wav path and then calls
 * finishSoundOutput, which encodes through libsndfile into the target, or into a temporary file
 * copied to standard output. The kTypes table supplies both the --type names and the extensions.
 * pictureOutput is separate and chooses between PNG and SVG.
 */
#include "outputs.h"

#include "commands.h"
#include "options.h"

#include <sndfile.h>

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace kvotool {

namespace {

struct Type {
  const char* name;
  const char* extensions[2];
  int format;
};

const Type kTypes[] = {
    {"wav", {".wav", nullptr}, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    {"flac", {".flac", nullptr}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    {"ogg", {".ogg", ".oga"}, SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    {"aiff", {".aiff", ".aif"}, SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
};

// The dot is kept in the result. A dot before the last slash belongs to a folder, so "a.b/take"
// has no extension.
std::string extensionOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return path.substr(dot);
}

// Every byte of the file onto standard output; false with errno set.
bool copyToStdout(const std::string& path) {
  FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return false;
  std::vector<char> block(1 << 16);
  bool ok = true;
  for (size_t n; ok && (n = std::fread(block.data(), 1, block.size(), in)) > 0;) {
    for (size_t done = 0; ok && done < n;) {
      const ssize_t w = write(STDOUT_FILENO, block.data() + done, n - done);
      // A signal can break off the write before any byte is taken; it is retried unless the run
      // itself was interrupted. A short write just advances done, and the loop sends the rest.
      if (w < 0 && errno == EINTR && !interrupted()) continue;
      ok = w > 0;
      if (ok) done += size_t(w);
    }
  }
  std::fclose(in);
  return ok;
}

} // namespace

void addTypeOption(CLI::App& app, std::string* type) {
  std::vector<std::string> names;
  for (const Type& t : kTypes) names.push_back(t.name);
  app.add_option("--type", *type)->check(CLI::IsMember(names));
}

bool soundOutput(const char* cmd, const std::string& path, const std::string& type,
                 const std::string& stem, SoundOutput* out) {
  out->path = path;
  // Standard output has no extension to go by, so it counts as WAV; a given type still overrides
  // this in the loop below.
  const std::string ext = path == "-" ? ".wav" : extensionOf(path);
  const Type* chosen = nullptr;
  for (const Type& t : kTypes) {
    if (!type.empty() ? type == t.name
                      : (t.extensions[0] && strcasecmp(ext.c_str(), t.extensions[0]) == 0) ||
                            (t.extensions[1] && strcasecmp(ext.c_str(), t.extensions[1]) == 0))
      chosen = &t;
  }
  struct stat st;
  // A directory is refused by the output's check, which says it is one.
  if (!chosen && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) chosen = &kTypes[0];
  if (!chosen) {
    std::fprintf(stderr,
                 "kvo %s: %s: %s names no format kvo writes: .wav, .flac, .ogg or .aiff (--type "
                 "wav|flac|ogg|aiff chooses one)\n",
                 cmd, path.c_str(), ext.empty() ? "no extension" : ("'" + ext + "'").c_str());
    return false;
  }
  out->format = chosen->format;
  // Just a 16-bit WAV for a named file is rendered in place; anything else goes through a WAV in
  // the run directory.
  const bool ownWav = path != "-" && chosen->format == (SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  out->wav = ownWav ? path : runDirectory() + stem + ".wav";
  return true;
}

bool finishSoundOutput(const SoundOutput& out, std::string* error) {
  if (out.direct()) return true;
  SF_INFO info{};
  SNDFILE* in = sf_open(out.wav.c_str(), SFM_READ, &info);
  if (!in) {
    *error = std::string("cannot read back what was written: ") + sf_strerror(nullptr);
    return false;
  }
  // Standard output takes a finished file: WAV and AIFF headers state their
  // length, which a pipe cannot go back to.
  const std::string target = out.toStdout() ? runDirectory() + "stdout" : out.path;
  SF_INFO to{};
  to.samplerate = info.samplerate;
  to.channels = info.channels;
  to.format = out.format;
  SNDFILE* sf = sf_open(target.c_str(), SFM_WRITE, &to);
  if (!sf) {
    *error = sf_strerror(nullptr);
    sf_close(in);
    return false;
  }
  // libsndfile counts in frames here, so the block needs 8192 samples for each channel.
  std::vector<short> block(size_t(8192) * info.channels);
  bool ok = true;
  for (sf_count_t n; ok && (n = sf_readf_short(in, block.data(), 8192)) > 0;)
    ok = sf_writef_short(sf, block.data(), n) == n;
  if (!ok) *error = sf_strerror(sf);
  sf_close(in);
  // Closing can still write data and header, so its failure counts, but it must not replace an
  // earlier error's message.
  if (sf_close(sf) != 0 && ok) {
    ok = false;
    *error = "writing the file failed";
  }
  // The intermediate WAV is removed whether or not the conversion succeeded, so a second call
  // could not read it again.
  std::remove(out.wav.c_str());
  if (ok && out.toStdout() && !copyToStdout(target)) {
    ok = false;
    *error = std::string("writing to standard output failed: ") + std::strerror(errno);
  }
  if (out.toStdout()) std::remove(target.c_str());
  return ok;
}

// The answer in svg is meaningful just when the result is true; a refused extension leaves it
// false.
bool pictureOutput(const char* cmd, const std::string& path, bool* svg) {
  const std::string ext = extensionOf(path);
  *svg = strcasecmp(ext.c_str(), ".svg") == 0;
  if (*svg || strcasecmp(ext.c_str(), ".png") == 0) return true;
  std::fprintf(stderr, "kvo %s: %s: %s names no picture kvo draws: .png or .svg\n", cmd,
               path.c_str(), ext.empty() ? "no extension" : ("'" + ext + "'").c_str());
  return false;
}

} // namespace kvotool
