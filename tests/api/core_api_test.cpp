// The engine core through the exported calls only.
#include "support/api.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// Fills a table of its own instead of calling api(), which would abort the whole process on a
// failed load; here each absent name becomes a separate test failure. When the library does not
// open at all, the list stays empty and only the EXPECT_TRUE shows it.
TEST(ApiExports, EveryListedCallResolves) {
  std::vector<std::string> missing;
  Api a;
  EXPECT_TRUE(a.load(apiLibraryPath(), &missing));
  for (auto& m : missing) ADD_FAILURE() << "missing export " << m;
}

#ifndef _WIN32
// Links planted in place of the engine's own files, in the temporary
// directory and the system root, are not followed: the files they point to
// keep what they held, whatever the engine writes there.
TEST_F(ApiTest, PlantedLinksAreNotFollowed) {
  const fs::path victim = base / "victim.txt";
  { std::ofstream(victim) << "precious"; }
  // The links have to stand before AInit, which creates temporary files under such names.
  for (const fs::path& d : {tmp, root})
    for (const char* name :
         {"kvo32ra.tmp", "kvo32rb.tmp", "kvo32rc.tmp", "kvo32rd.tmp", "kvo32rz.tmp", "memo.txt"})
      fs::create_symlink(victim, d / name);
  api().AInit(0);
  EXPECT_EQ(api().Debimem("planted"), 1);
  const std::string clip = (base / "clip.wav").string();
  writeWav(clip, std::vector<int16_t>(4000, 1000));
  api().RWaveLaden(clip.c_str(), 0, 0, 0, 0); // the loop's file
  api().RWavToTemp(clip.c_str(), "", 1, 0, 0, 0, 0); // a drum voice's file
  api().AEnd();
  std::ifstream in(victim);
  std::string held((std::istreambuf_iterator<char>(in)), {});
  // Compared inside EXPECT_TRUE so that a failure prints only the size; the victim could by then
  // hold binary sound.
  EXPECT_TRUE(held == "precious") << "the file behind the links now holds " << held.size()
                                  << " bytes";
}
#endif

TEST_F(ApiTest, InitCreatesTemporaryFilesAndEndRemovesThem) {
  EXPECT_EQ(api().AInit(0), 0);
  const fs::path probe = tmp / "kvo32ra.tmp";
  EXPECT_TRUE(fs::exists(probe));
  EXPECT_EQ(fs::file_size(probe), 8u);
  EXPECT_EQ(api().AEnd(), 0);
  EXPECT_FALSE(fs::exists(probe));
  EXPECT_EQ(api().AEnd(), 0); // a second AEnd changes nothing
}

TEST_F(ApiTest, CallsBeforeInitDoNothing) {
  const int16_t named = 99;
  EXPECT_EQ(api().APlay(0, -1, -1, 0, 0, &named, "x.wav", 0, 0, 0, 0, 256), 0);
  EXPECT_EQ(api().RGetParam(5), 0);
  EXPECT_EQ(api().APos(100), 1);
  EXPECT_EQ(api().AEnd(), 0);
}

TEST_F(ApiTest, ParametersAndBadIndices) {
  ASSERT_EQ(api().AInit(0), 0);
  // A valid index and the bad ones after it all answer 0, so the result does not tell them apart:
  // these lines show that the call returns without harm to the process.
  EXPECT_EQ(api().RWaveParam(60, 32767), 0);
  EXPECT_EQ(api().RWaveParam(-1, 1), 0);
  EXPECT_EQ(api().RWaveParam(320, 1), 0);
  EXPECT_EQ(api().RWaveParam(2147483647, 1), 0);
  EXPECT_EQ(api().RGetParam(-1), 0);
  EXPECT_EQ(api().RGetParam(64), 0);
  EXPECT_EQ(api().RGetParam(0), 0);
  // Tracks run from 0 to 15, so 16 is the first index past the end.
  EXPECT_EQ(api().AMitte(16, 1), 1);
  EXPECT_EQ(api().AMitte(-5, 1), 1);
  const std::string longName(300, 'a'), longPath(5000, 'b');
  const int16_t named = 99;
  // Track 0 is valid, which leaves the 300-character name as the unusual part; the next two calls
  // keep a short name and step just outside the tracks, to 16 and -1.
  EXPECT_EQ(api().APlay(0, -1, -1, 0, 0, &named, longName.c_str(), 0, 0, 0, 0, 256), 0);
  EXPECT_EQ(api().APlay(0, -1, -1, 0, 0, &named, "x.wav", 16, 0, 0, 0, 256), 0);
  EXPECT_EQ(api().APlay(0, -1, -1, 0, 0, &named, "x.wav", -1, 0, 0, 0, 256), 0);
  EXPECT_EQ(api().ASetPfad(longPath.c_str()), 0);
  EXPECT_EQ(api().ASetPfad(nullptr), 0);
}

TEST_F(ApiTest, TransportThroughTheWorker) {
  ASSERT_EQ(api().AInit(0), 0);
  // This is 999 * 176400, and 176400 bytes are one second of 16-bit stereo at 44100 Hz, so AStop
  // comes long before the end.
  EXPECT_EQ(api().AStart(176223600), 0);
  EXPECT_EQ(api().AStop(), 1);
  EXPECT_EQ(api().AExit(), 1);
  EXPECT_EQ(api().AEnd(), 0);
}

TEST_F(ApiTest, SmallCallsAnswer) {
  EXPECT_EQ(api().ANummer(), 0x4B563202);
  EXPECT_EQ(api().ATimer(), 1);
  EXPECT_EQ(api().ATest(1, 2), 1);
  EXPECT_EQ(api().ATyp(0), 1);
  EXPECT_EQ(api().AFenster(0), 1);
  // The amount depends on the machine, so it only has to be above zero.
  EXPECT_GT(api().AMemory(), 0u);
  EXPECT_EQ(api().ASetFader(0, 0), 1);
  EXPECT_EQ(api().RWaveSave(), 1);
  EXPECT_EQ(api().RWaveFilter(0), 1);
  EXPECT_EQ(api().RWaveTakt(), 1);
  EXPECT_EQ(api().RWaveSetInfo(0), 1);
  EXPECT_EQ(api().RWaveGetInfo(0), 0);
  EXPECT_EQ(api().RMenu(), 1);
  EXPECT_EQ(api().RRecoSave(0), 0);
  EXPECT_EQ(api().AWellePos(0), 0);
  EXPECT_EQ(api().AVbInfoCall(0), 1);
  EXPECT_EQ(api().RWavePlay(), 0);
  EXPECT_EQ(api().RWaveRec(0), 0);
#ifdef _WIN32
  const fs::path memoPath = "c:\\memo.txt"; // the system root on Windows
#else
  const fs::path memoPath = root / "memo.txt";
#endif
  // A memo left by an earlier run would satisfy the check below even if Debimem wrote nothing.
  // Removing a file that does not exist is no error here.
  fs::remove(memoPath);
  EXPECT_EQ(api().Debimem("api"), 1);
  std::ifstream memo(memoPath);
  std::string line;
  ASSERT_TRUE(std::getline(memo, line));
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the rest of the line open.
  EXPECT_EQ(line.rfind("api ML:", 0), 0u) << line;
}

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

// Unloading the library ends the engine: its temporary files are gone. A copy
// of the library is loaded, so that this module is unloaded for real.
TEST_F(ApiTest, UnloadingTheLibraryRunsAEnd) {
#ifdef _WIN32
  const fs::path copy = base / "kvo32t2_unload.dll";
#else
  const fs::path copy = base / "libkvo32t2_unload.so";
#endif
#ifdef _WIN32
  // The DLL the tests loaded, wherever the search found it.
  char loaded[MAX_PATH];
  // The path may be a bare file name that the loader found by its search, so the full one is asked
  // of the loaded module. The library must already be in the process: a null handle would name the
  // test program instead.
  ASSERT_GT(GetModuleFileNameA(GetModuleHandleA(apiLibraryPath()), loaded, MAX_PATH), 0u);
  fs::copy_file(loaded, copy);
#else
  fs::copy_file(apiLibraryPath(), copy);
#endif
#ifdef _WIN32
  HMODULE lib = LoadLibraryA(copy.string().c_str());
  ASSERT_NE(lib, nullptr);
  auto init = reinterpret_cast<int32_t(KVO_API*)(intptr_t)>(
      reinterpret_cast<void*>(GetProcAddress(lib, "AInit")));
#else
  // The copy is a different file, so the loader maps it as a second library with its own globals,
  // apart from the one behind api().
  void* lib = dlopen(copy.string().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto init = reinterpret_cast<int32_t (*)(intptr_t)>(dlsym(lib, "AInit"));
#endif
  ASSERT_NE(init, nullptr);
  ASSERT_EQ(init(0), 0);
  const fs::path probe = tmp / "kvo32ra.tmp";
  EXPECT_TRUE(fs::exists(probe));
#ifdef _WIN32
  // No AEnd is called before this. Dropping the only reference to the copy runs its unload code
  // before the call returns, so the file can be checked straight away.
  FreeLibrary(lib);
#else
  dlclose(lib);
#endif
  EXPECT_FALSE(fs::exists(probe));
}
