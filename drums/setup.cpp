// The drum machine's start-up: empty voices and display, and its block.
#include "drums/drums.h"
#include "engine/blocks.h"

namespace kvo {

namespace {
constexpr size_t kDrumBlockBytes = 302464;
} // namespace

void RResetDrums() {
  uint8_t* const block = eng.drums.drumBlock; // owned until AEnd, whatever the reset
  zeroRecord(eng.drums);
  eng.drums.drumBlock = block;
}

bool RAllocDrumBlock() {
  eng.drums.drumBlock = allocBlock<uint8_t>(kDrumBlockBytes, true);
  return eng.drums.drumBlock != nullptr;
}

void RFreeDrumBlock() { freeBlock(eng.drums.drumBlock); }

} // namespace kvo
