// One injected fault of the simulation control: after `skip` more calls
// succeed, `remaining` calls fail with `result` (a negative count: every call).
#pragma once

#include <atomic>
#include <cstdint>

namespace sim {

struct Fault {
  std::atomic<int> skip{0};
  std::atomic<int> remaining{0};
  std::atomic<int32_t> result{-1};

  void arm(int count, int32_t failure, int skipFirst) {
    result = failure;
    skip = skipFirst;
    remaining = count;
  }
  void clear() {
    remaining = 0;
    skip = 0;
  }
  // True when this call is to fail; its result goes to *failure (if given).
  bool take(int32_t* failure) {
    if (remaining.load(std::memory_order_relaxed) == 0) return false;
    int s = skip.load(std::memory_order_relaxed);
    while (s > 0) {
      if (skip.compare_exchange_weak(s, s - 1)) return false;
    }
    int left = remaining.load(std::memory_order_relaxed);
    while (left != 0) {
      if (remaining.compare_exchange_weak(left, left > 0 ? left - 1 : left)) {
        if (failure) *failure = result.load();
        return true;
      }
    }
    return false;
  }
};

} // namespace sim
