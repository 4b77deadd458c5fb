// Environment variables put back as they were: a fixture saves the ones it or
// its tests set before setting any, and restores them when the test ends, so
// every test of one process starts from the same environment. Builds on
// Linux and with MinGW alike.
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

inline void setEnvVar(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

inline void unsetEnvVar(const char* name) {
#ifdef _WIN32
  _putenv_s(name, "");
#else
  unsetenv(name);
#endif
}

class SavedEnv {
 public:
  SavedEnv(std::initializer_list<const char*> names) {
    for (const char* n : names) vars_.push_back({n, false, {}});
  }

  void save() {
    for (Var& v : vars_) {
      const char* value = std::getenv(v.name);
      v.present = value != nullptr;
      v.value = value ? value : "";
    }
  }

  void restore() const {
    for (const Var& v : vars_) {
      if (v.present)
        setEnvVar(v.name, v.value);
      else
        unsetEnvVar(v.name);
    }
  }

 private:
  struct Var {
    const char* name;
    bool present;
    std::string value;
  };
  std::vector<Var> vars_;
};
