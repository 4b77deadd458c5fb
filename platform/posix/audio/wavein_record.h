// The record of the Linux wave input (audio/wavein.cpp), shared with its
// simulation control (sim/wavein.cpp).
#pragma once

#include "platform/posix/audio/sound_internal.h"
#include "platform/posix/audio/wavein_internal.h"
#include "platform/posix/sim/wavein.h"
#include "platform/wavein.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace plat::input {

using Clock = std::chrono::steady_clock;

constexpr int kMaxQueued = 256;
// Loopback history, in output frames (a power of two above the longest
// latency plus one piece).
constexpr uint32_t kHistory = 65536;
static_assert(kHistory >= sim::kWaveInMaxLatency + snd::kChunkFrames);
constexpr uint32_t kStageCap = sim::kWaveInMaxLead; // samples: twice the longest lead

// A queued buffer, with where and how much the device may write as they were
// when it was queued.
struct Queued {
  WaveHeader* header;
  char* data;
  uint32_t capacity; // whole samples
  uint32_t recorded;
};

struct Input {
  // Serialises open and close (a source may take a while to open); taken
  // before `m`.
  std::mutex life;
  // Everything below.
  std::mutex m;
  std::condition_variable wake;
  // Told by a capture device's thread after each piece it read.
  std::condition_variable pieceRead;

  // What the next open uses (sim/wavein.h).
  std::string choice;
  bool choiceSet = false;
  bool loopbackNext = false;
  uint32_t latency = 0;     // loopback, output frames
  uint32_t leadSamples = 0; // the stage's length

  // What the device mixed, for the loopback: frame t at t % kHistory.
  int16_t history[kHistory] = {};
  uint64_t heard = 0;

  // The open input.
  WaveInHandle handle = 0;
  uint32_t generation = 0;
  Source* source = nullptr; // null for the loopback
  bool loopback = false;
  bool started = false;
  Queued queue[kMaxQueued] = {};
  int head = 0, count = 0;
  uint32_t taken = 0;   // bytes since start (the position)
  uint32_t dropped = 0; // bytes dropped since open or reset
  int16_t stage[kStageCap] = {};
  uint32_t stageHead = 0, stageCount = 0;
  // Real-time pacing of a file: samples read since open or reset, and the
  // reading and the time they were counted from.
  uint64_t paced = 0;
  bool anchored = false;
  uint64_t anchorSamples = 0;
  Clock::time_point anchor;

  // A capture device: its first piece has come (primed); when the input
  // started and the position then; while a stop drains, the position the
  // take ends at.
  bool primed = false;
  Clock::time_point startedAt;
  uint32_t takenAtStart = 0;
  bool stopping = false;
  uint32_t stopAt = 0;
  // A capture device stays open for a while after its close (until
  // `keepUntil`), still read, so that the next open of the same `openChoice`
  // takes it at once.
  std::string openChoice;
  Clock::time_point keepUntil;

  std::thread thread;
  bool stopThread = false;
};

// The one input.
Input& in();
// CPU time the input's threads have used, in nanoseconds.
extern std::atomic<uint64_t> inputThreadCpu;

} // namespace plat::input
