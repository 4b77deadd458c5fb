// Fields that the host's thread and the worker both touch are plain 32-bit (or
// smaller) values read once per pass without a lock. `Shared<T>` gives them
// that meaning in C++: relaxed atomic loads and stores that read and assign like
// the plain value, with explicit release/acquire where one thread publishes
// data to the other.
#pragma once

#include <atomic>
#include <cstring>
#include <type_traits>

namespace kvo {

template <class T> struct Shared {
  std::atomic<T> v;

  operator T() const { return v.load(std::memory_order_relaxed); }
  Shared& operator=(T x) {
    v.store(x, std::memory_order_relaxed);
    return *this;
  }
  Shared& operator+=(T x) {
    v.fetch_add(x, std::memory_order_relaxed);
    return *this;
  }
  Shared& operator-=(T x) {
    v.fetch_sub(x, std::memory_order_relaxed);
    return *this;
  }
  Shared& operator|=(T x) {
    v.fetch_or(x, std::memory_order_relaxed);
    return *this;
  }
  Shared& operator&=(T x) {
    v.fetch_and(x, std::memory_order_relaxed);
    return *this;
  }
  T acquire() const { return v.load(std::memory_order_acquire); }
  void release(T x) { v.store(x, std::memory_order_release); }
};

static_assert(std::is_standard_layout_v<Shared<int>>);

// Zeroes a record of plain fields and Shared fields (all valid when zero).
template <class T> void zeroRecord(T& r) { std::memset(static_cast<void*>(&r), 0, sizeof r); }

} // namespace kvo
