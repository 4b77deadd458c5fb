// The sound files of the kvo tool. The engine plays plain 16- and 8-bit PCM
// WAV files (mono or stereo at 44100, 22050 or 11025 Hz) and "tP" clips; any
// other sound libsndfile reads is converted into a temporary WAV file the
// engine plays: mixed down to stereo, converted to 44100 Hz and dithered to
// 16 bits.
#pragma once

#include <cstdint>
#include <string>

namespace kvotool {

// The engine reads a sound's first 270 bytes to learn what it holds.
constexpr int64_t kEngineMinimumBytes = 270;

struct SoundFile {
  std::string path;       // as given
  std::string error;      // empty when the engine can play the sound
  std::string source;     // the source's format in words ("WAV 24-bit PCM, 6 channels, 48000 Hz")
  std::string why;        // why it is converted; empty: the engine plays the file as it is
  std::string formatWhy;  // the reasons of `why` that are not its channels (rate, width, format)
  double seconds = 0;     // the source's length
  int channels = 0;
  int rate = 0;
  int64_t frames = 0;
  int outChannels = 0;    // what the conversion writes: 1 or 2
  int64_t outFrames = 0;  // at 44100 Hz
  std::string playPath;   // the file the engine plays (the source or the converted file)
  int32_t length = 0;     // as the engine measures it: bytes of 44100 Hz 16-bit stereo
};

// What the file is and how the engine will play it; converts nothing.
SoundFile examineSound(const std::string& path);

// What a conversion keeps of the source's channels: what the engine reads (a
// mono or stereo file), or one mono channel for a track (the engine's tracks
// are mono): the mix (L+R)/2, or the left or the right channel of a pair.
enum class Keep { EngineChannels, Mono, Left, Right };

// Converts `s` (which examineSound found to need it, or any sound for one of
// the mono kinds of `keep`) into a temporary WAV file and sets its playPath
// and length. False with `s->error` set when the conversion fails or is
// interrupted.
bool convertSound(SoundFile* s, Keep keep = Keep::EngineChannels);

// A "tP" clip rendered by the engine into a temporary WAV file (its name in
// `wav`); any other file is its own `wav`. False with the reason in `error`.
bool renderCodedClip(const std::string& path, std::string* wav, std::string* error);

// What the engine plays after the conversion, in words.
std::string convertedFormat(const SoundFile& s);

// Removes every temporary file the conversions made.
void removeConvertedFiles();

// True when both names are the same existing file.
bool sameFile(const std::string& a, const std::string& b);

} // namespace kvotool
