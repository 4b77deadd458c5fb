// The engine's exported calls, loaded from the built library by name (dlopen
// on Linux, LoadLibrary under Windows), so these tests exercise exactly what a
// host sees.
#pragma once

#include "kvo32t2.h"
#include "saved_env.h"

#include <string>
#include <vector>

struct Api {
#define KVO_CALL(result, name, params, args, doc) result(KVO_API* name) params = nullptr;
#include "kvo32t2_calls.h"
#undef KVO_CALL

  // Loads the library and resolves every listed call; the names that did not
  // resolve go into `missing`.
  bool load(const char* path, std::vector<std::string>* missing);
};

// The library for this run: $KVO_LIBRARY, else the one the build made.
const char* apiLibraryPath();
// Loaded once per test process.
Api& api();

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>

// A test with a directory of its own: `tmp` is the engine's temporary
// directory, `root` its system root; the sound device plays into nothing on
// Linux. The environment is restored afterwards, so every test in one process
// (as under Wine) starts from the same place.
class ApiTest : public ::testing::Test {
 protected:
  std::filesystem::path base, tmp, root;

  void SetUp() override;
  void TearDown() override;
  static void setEnv(const char* name, const std::string& value) { setEnvVar(name, value); }

 private:
  SavedEnv saved{"TMPDIR", "TMP", "KVO_SYSTEM_ROOT", "KVO_AUDIO", "KVO_AUDIO_CLOCK", "KVO_MIXER"};
};

// Waits until `done` is true, asking every 10 ms; false after `seconds`
// without.
bool waitUntil(const std::function<bool()>& done, int seconds = 20);

// Waits until the slot's play position (DGetZeit) reaches `bytes`; false
// after `seconds` without.
bool waitPlayed(int32_t slot, int32_t bytes, int seconds = 20);

// The host's export loop: AExport to `out`, AStart, RTimer until the export's
// clock passes its end, the finish. The test fails when the clock is not past
// the end after `mostTicks` calls. Returns the finish's status word.
int32_t exportWithHostLoop(Api& k, const std::string& out, int32_t length,
                           int mostTicks = 100000);

// A file's bytes (none when it cannot be read).
std::vector<uint8_t> fileBytes(const std::filesystem::path& path);

// The left channel of what the wav: sink recorded (16-bit stereo behind its
// 44-byte header); empty when there is no whole header.
std::vector<int16_t> sinkLeft(const std::vector<uint8_t>& wav);

// A canonical PCM WAV file of interleaved samples (8-bit samples are stored
// offset by 128 from the low byte of each value).
void writeWav(const std::filesystem::path& path, const std::vector<int16_t>& samples,
              uint16_t channels = 1, uint32_t rate = 44100, uint16_t bits = 16);
