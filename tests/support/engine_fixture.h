// A fresh engine for each test: its own temporary directory and system root,
// no injected faults, and the engine state zeroed and the environment restored
// afterwards.
#pragma once

#include "host/engine.h"
#include "platform/posix/sim/sim.h"
#include "platform/posix/sim/sound.h"
#include "saved_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// The whole content of a file (empty when it cannot be read).
inline std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

class EngineTest : public ::testing::Test {
protected:
  std::string dir;  // the temporary directory, ending in '/'
  std::string root; // the system root, ending in '/'

  void SetUp() override {
    env.save();
    char pattern[] = "/tmp/kvo-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = std::string(pattern) + "/tmp/";
    root = std::string(pattern) + "/root/";
    std::filesystem::create_directories(dir);
    std::filesystem::create_directories(root);
    setenv("TMPDIR", dir.c_str(), 1);
    setenv("KVO_SYSTEM_ROOT", root.c_str(), 1);
    // The software device plays into nothing unless a test asks for more.
    setenv("KVO_AUDIO", "null", 1);
    // The mixer model: no test changes a developer's real mixer.
    setenv("KVO_MIXER", "model", 1);
    sim::soundReset();
    sim::clearFaults();
    sim::clearDiskFree();
    sim::resetCounts();
  }

  void TearDown() override {
    sim::clearFaults();
    kvo::AEnd();
    kvo::zeroRecord(kvo::eng);
    sim::soundReset();
    std::filesystem::remove_all(std::filesystem::path(dir).parent_path().parent_path());
    env.restore();
  }

  // AInit with the default window, asserting it succeeded.
  void init() { ASSERT_EQ(kvo::AInit(0), 0); }

private:
  // What the fixture sets, and what its tests set on top.
  SavedEnv env{"TMPDIR",          "TMP",        "KVO_SYSTEM_ROOT", "KVO_AUDIO",
               "KVO_AUDIO_CLOCK", "KVO_WAVEIN", "KVO_MIXER"};
};
