// The loop player's start-up: its settings, its two blocks and the grain
// engine's records.
#include "engine/blocks.h"
#include "loop/loop.h"

namespace kvo {

namespace {
constexpr size_t kLoopBlockBytes = 75664;
static_assert(sizeof(GrainRecord) == kGrainRecordBytes);
} // namespace

void RResetLoop() {
  LoopState& l = eng.loop;
  l.loaded = 0;
  l.matrixMarker = 0;
  l.loopMode = 1;
  l.stretch = 16384;
  // No loop file.
  l.file = plat::kNoFile;
  l.mapping = plat::Mapping{};
  l.view = nullptr;
  l.viewBytes = 0;
  delete[] l.grainRecords;
  l.grainRecords = new GrainRecord[kGrainRecords]();
}

bool RAllocLoopBlocks() {
  for (uint8_t*& block : eng.loop.loopBlocks) {
    block = allocBlock<uint8_t>(kLoopBlockBytes, true);
    if (!block) return false;
  }
  return true;
}

void RFreeLoopBlocks() {
  for (uint8_t*& block : eng.loop.loopBlocks) freeBlock(block);
}

void RFreeGrainRecords() {
  delete[] eng.loop.grainRecords;
  eng.loop.grainRecords = nullptr;
}

} // namespace kvo
