/*
 * Binds the engine's calls at run time and gives tests a private environment, polling, an export
 * loop and WAV helpers. The first `api()` call loads the library and fills one table of function
 * pointers, which the fixture and the wait helpers then share. Each test saves the environment,
 * points it at directories of its own and only then touches the engine; teardown ends the engine
 * before deleting those directories and putting the environment back.
 */
#include "api.h"
#include "wav_builder.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace {
void* openLibrary(const char* path) {
#ifdef _WIN32
  return reinterpret_cast<void*>(LoadLibraryA(path));
#else
  // RTLD_NOW makes an unresolved function fail here rather than at its first call in some test;
  // RTLD_LOCAL keeps the library's symbols out of the global scope.
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
#endif
}

void* symbol(void* lib, const char* name) {
#ifdef _WIN32
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(lib), name));
#else
  return dlsym(lib, name);
#endif
}
} // namespace

// The call list is expanded here with the macro that looks up each name, so the pointers follow
// the same list that declared them. `missing` must arrive empty, since the result is read from it.
// If the library does not open, it stays untouched. The handle is never closed, which keeps the
// pointers valid.
bool Api::load(const char* path, std::vector<std::string>* missing) {
  void* lib = openLibrary(path);
  if (!lib) return false;
#define KVO_CALL(result, name, params, args, doc)              \
  name = reinterpret_cast<decltype(name)>(symbol(lib, #name)); \
  if (!name) missing->push_back(#name);
#include "kvo32t2_calls.h"
#undef KVO_CALL
  return missing->empty();
}

const char* apiLibraryPath() {
  const char* env = std::getenv("KVO_LIBRARY");
  // A variable set to nothing counts as unset.
  if (env && *env) return env;
#ifdef KVO_LIBRARY_PATH
  return KVO_LIBRARY_PATH;
#else
  return "kvo32t2.dll";
#endif
}

Api& api() {
  static Api instance;
  static bool loaded = false;
  if (!loaded) {
    std::vector<std::string> missing;
    // A failure ends the whole process, because tests would otherwise call null pointers. No
    // "missing" lines means the library itself did not open.
    if (!instance.load(apiLibraryPath(), &missing)) {
      std::fprintf(stderr, "cannot load every call from %s\n", apiLibraryPath());
      for (auto& m : missing) std::fprintf(stderr, "  missing: %s\n", m.c_str());
      std::abort();
    }
    loaded = true;
  }
  return instance;
}

namespace {
// The system's temporary directory before any test moved TMP or TMPDIR.
std::filesystem::path systemTempDirectory() {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path(".") : p;
}
const std::filesystem::path systemTemp = systemTempDirectory();
} // namespace

namespace {
unsigned long processId() {
#ifdef _WIN32
  return GetCurrentProcessId();
#else
  return static_cast<unsigned long>(getpid());
#endif
}
} // namespace

void ApiTest::SetUp() {
  saved.save();
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // The process id keeps test runs of several builds at once apart.
  base = systemTemp / (std::string("kvo-api-") + info->test_suite_name() + "-" + info->name() +
                       "-" + std::to_string(processId()));
  // Process ids are reused, so an earlier run may have left a directory of this name.
  std::filesystem::remove_all(base);
  tmp = base / "tmp";
  root = base / "root";
  std::filesystem::create_directories(tmp);
  std::filesystem::create_directories(root);
  setEnv("TMPDIR", tmp.string() + "/");
  setEnv("TMP", tmp.string());
  setEnv("KVO_SYSTEM_ROOT", root.string() + "/");
  setEnv("KVO_AUDIO", "null");
  setEnv("KVO_MIXER", "model"); // no test changes a developer's real mixer
  api();
}

void ApiTest::TearDown() {
  api().AEnd();
  std::error_code ec;
  // The error code overload does not throw on a failed delete, so the restore below still runs.
  std::filesystem::remove_all(base, ec);
  saved.restore();
}

bool waitUntil(const std::function<bool()>& done, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // The condition is tested before the clock, so one that already holds succeeds even with 0
  // seconds.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool waitPlayed(int32_t slot, int32_t bytes, int seconds) {
  return waitUntil([&] { return api().DGetZeit(slot) >= bytes; }, seconds);
}

int32_t exportWithHostLoop(Api& k, const std::string& out, int32_t length, int mostTicks) {
  k.AExport(out.c_str(), length);
  k.AStart(length);
  // 882 bytes are 5 ms of 16-bit stereo at 44100 Hz: 176400 bytes give 200 * 5 = 1000 ms. Dividing
  // first drops a partial block.
  const int32_t endMs = length / 882 * 5;
  int ticks = 0;
  while (k.AGetTime(0) <= endMs && ticks < mostTicks) {
    k.RTimer();
    ++ticks;
  }
  // EXPECT does not return, so the export is finished below even after a timeout.
  EXPECT_LT(ticks, mostTicks) << "the export did not finish";
  return k.AExport("", 0);
}

std::vector<uint8_t> fileBytes(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

std::vector<int16_t> sinkLeft(const std::vector<uint8_t>& wav) {
  if (wav.size() < 44) return {};
  // Four bytes per frame, a partial last one dropped: 54 bytes give 2 samples, read at offsets 44
  // and 48.
  std::vector<int16_t> left((wav.size() - 44) / 4);
  for (size_t i = 0; i < left.size(); ++i) std::memcpy(&left[i], wav.data() + 44 + 4 * i, 2);
  return left;
}

void writeWav(const std::filesystem::path& path, const std::vector<int16_t>& samples,
              uint16_t channels, uint32_t rate, uint16_t bits) {
  wavtest::Wav w;
  w.channels = channels;
  w.rate = rate;
  w.bits = bits;
  w.data = wavtest::pcm(samples, bits);
  std::ofstream f(path, std::ios::binary);
  const wavtest::Bytes b = wavtest::build(w);
  f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}
