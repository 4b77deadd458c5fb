// The engine's large buffers are global memory blocks, locked from AInit to
// AEnd; each subsystem allocates and releases its own with these.
#pragma once

#include "platform/kernel.h"

#include <cstddef>

namespace kvo {

template <class T> T* allocBlock(size_t bytes, bool moveable) {
  return static_cast<T*>(plat::globalAlloc(bytes, moveable));
}

template <class T> void freeBlock(T*& block) {
  plat::globalFree(block);
  block = nullptr;
}

} // namespace kvo
