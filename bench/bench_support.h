// What the benchmarks that run the engine in real time share: CPU clocks of
// the process and of the calling thread, and a directory of the engine's own
// for the run.
#pragma once

#include <sys/resource.h>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

namespace benchsupport {

// User and system CPU time of the whole process.
inline uint64_t processCpuNs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (uint64_t(u.ru_utime.tv_sec) + uint64_t(u.ru_stime.tv_sec)) * 1000000000ull +
         (uint64_t(u.ru_utime.tv_usec) + uint64_t(u.ru_stime.tv_usec)) * 1000ull;
}

// CPU time of the calling thread.
inline uint64_t threadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return uint64_t(t.tv_sec) * 1000000000ull + uint64_t(t.tv_nsec);
}

// The engine's files in a directory of their own for the run, on the null
// sink; the environment as it was afterwards, for the benchmarks that follow.
class BenchDirectory {
 public:
  explicit BenchDirectory(const char* name)
      : base((std::filesystem::temp_directory_path() / name).string() + "/") {
    for (Saved& v : saved_) {
      const char* value = std::getenv(v.name);
      v.present = value != nullptr;
      v.value = value ? value : "";
    }
    std::filesystem::create_directories(base);
    setenv("TMPDIR", base.c_str(), 1);
    setenv("KVO_SYSTEM_ROOT", base.c_str(), 1);
    setenv("KVO_AUDIO", "null", 1);
  }
  ~BenchDirectory() {
    std::filesystem::remove_all(base);
    for (const Saved& v : saved_) {
      if (v.present)
        setenv(v.name, v.value.c_str(), 1);
      else
        unsetenv(v.name);
    }
  }
  BenchDirectory(const BenchDirectory&) = delete;
  BenchDirectory& operator=(const BenchDirectory&) = delete;

  const std::string base;

 private:
  struct Saved {
    const char* name;
    bool present;
    std::string value;
  } saved_[3] = {{"TMPDIR", false, {}}, {"KVO_SYSTEM_ROOT", false, {}}, {"KVO_AUDIO", false, {}}};
};

} // namespace benchsupport
