// What the process holds, from /proc/self (Linux only): its open descriptors
// and its threads, to check that a run leaves none behind.
#pragma once

#include <cstddef>
#include <filesystem>
#include <system_error>

namespace proccount {

// Entries of a directory ("." and ".." not counted); 0 when it cannot be read.
inline size_t entries(const char* dir) {
  size_t n = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator i(dir, ec), end; !ec && i != end; i.increment(ec)) ++n;
  return n;
}

} // namespace proccount

// The open descriptors, the listing's own not counted.
inline size_t openDescriptors() {
  const size_t n = proccount::entries("/proc/self/fd");
  return n > 0 ? n - 1 : 0;
}

inline size_t runningThreads() { return proccount::entries("/proc/self/task"); }
