// The wave import through the exported call: a stereo WAV file by name and
// as a stretch of a host file (a HANDLE on Windows, a descriptor on Linux),
// with fade, against the samples the format's rules give.
#include "support/api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

using ImportApiTest = ApiTest;

// A 16-bit stereo 44100 Hz file imported: each left sample halved; with fade
// the last 128 faded out and the length padded to whole 9450-byte steps.
std::vector<uint8_t> expectedImport(const std::vector<int16_t>& interleaved, bool fade) {
  std::vector<int16_t> s;
  for (size_t i = 0; i < interleaved.size(); i += 2)
    s.push_back(static_cast<int16_t>(interleaved[i] >> 1));
  if (fade) {
    for (size_t j = 0; j < 128 && j < s.size(); ++j) {
      int16_t& v = s[s.size() - 1 - j];
      v = static_cast<int16_t>((v * static_cast<int32_t>(j)) >> 7);
    }
    s.resize(std::min<size_t>((s.size() * 2 / 9450 + 1) * 9450, 151200) / 2, 0);
  }
  std::vector<uint8_t> b(s.size() * 2);
  std::memcpy(b.data(), s.data(), b.size());
  return b;
}

std::vector<int16_t> stereoSignal(size_t frames) {
  std::vector<int16_t> v(frames * 2);
  uint32_t x = 12345;
  for (int16_t& s : v) {
    x = x * 1103515245u + 12345u;
    s = static_cast<int16_t>(x >> 16);
  }
  return v;
}

TEST_F(ImportApiTest, ByNameAndFromAHostStretch) {
  Api& k = api();
  const std::string wav = (base / "loop.wav").string();
  const std::string out = (base / "out.raw").string();
  const std::vector<int16_t> signal = stereoSignal(50000); // three conversion passes
  writeWav(wav, signal, 2);
  EXPECT_EQ(k.RWavToTemp(wav.c_str(), out.c_str(), 0, 0, 0, 0, 0), 1); // no engine yet
  ASSERT_EQ(k.AInit(0) & 1, 0);
  ASSERT_EQ(k.RWavToTemp(wav.c_str(), out.c_str(), 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(fileBytes(out), expectedImport(signal, false));

  // The same file inside a host file, 1000 bytes in.
  const std::string hostPath = (base / "song.bin").string();
  std::vector<uint8_t> file = fileBytes(wav);
  std::vector<uint8_t> hostBytes(1000 + file.size(), 0x33);
  std::memcpy(hostBytes.data() + 1000, file.data(), file.size());
  std::ofstream(hostPath, std::ios::binary)
      .write(reinterpret_cast<const char*>(hostBytes.data()), std::streamsize(hostBytes.size()));
#ifdef _WIN32
  HANDLE h = CreateFileA(hostPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  const intptr_t handle = reinterpret_cast<intptr_t>(h);
#else
  const int fd = ::open(hostPath.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const intptr_t handle = fd;
#endif
  const int32_t n = static_cast<int32_t>(file.size());
  ASSERT_EQ(k.RWavToTemp(nullptr, out.c_str(), 0, handle, 1000, n, 1), 0);
  EXPECT_EQ(fileBytes(out), expectedImport(signal, true));
  EXPECT_EQ(k.RWavToTemp(nullptr, out.c_str(), 0, handle, 1000, 0, 0), 1);
  EXPECT_EQ(k.RWavToTemp(nullptr, out.c_str(), 0, handle, -4, n, 0), 1);
#ifdef _WIN32
  CloseHandle(h);
#else
  ::close(fd);
#endif
}

// A source that is its own target, or a slot past the ten drum voices:
// refused, nothing touched. A drum voice slot writes the voice's file, never
// the target named.
TEST_F(ImportApiTest, RefusedImportsTouchNothing) {
  Api& k = api();
  const std::string wav = (base / "loop.wav").string();
  writeWav(wav, stereoSignal(3000), 2);
  const std::vector<uint8_t> before = fileBytes(wav);
  ASSERT_EQ(k.AInit(0) & 1, 0);
  EXPECT_EQ(k.RWavToTemp(wav.c_str(), wav.c_str(), 0, 0, 0, 0, 0), 1);
  EXPECT_EQ(fileBytes(wav), before);
  const std::string out = (base / "voice.raw").string();
  EXPECT_EQ(k.RWavToTemp(wav.c_str(), out.c_str(), 11, 0, 0, 0, 0), 1);
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_EQ(k.RWavToTemp(wav.c_str(), out.c_str(), 3, 0, 0, 0, 0), 0);
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_TRUE(std::filesystem::exists(tmp / "kvo32rf.tmp"));
  k.AEnd();
}

} // namespace
