/*
 * Fills one shared table of engine calls for the tests. The first api() call picks a path, opens
 * the library there and looks up each listed call by name; later calls get the same table back. If
 * the library does not open or a name is absent, the process aborts, so users of api() need no
 * check of their own.
 */
#include "api.h"

#include <cstdlib>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {
void* openLibrary(const char* path) {
#ifdef _WIN32
  return reinterpret_cast<void*>(LoadLibraryA(path));
#else
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
#endif
}

void* symbol(void* lib, const char* name) {
#ifdef _WIN32
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(lib), name));
#else
  return dlsym(lib, name);
#endif
}
} // namespace

bool Api::load(const char* path, std::vector<std::string>* missing) {
  void* lib = openLibrary(path);
  // Returns with the list untouched: false with no names means the library itself did not open.
  if (!lib) return false;
#define KVO_CALL(result, name, params, doc)                                                    \
  name = reinterpret_cast<decltype(name)>(symbol(lib, #name));                                 \
  if (!name) missing->push_back(#name);
#include "kvo32t2_calls.h"
#undef KVO_CALL
  // The list must come in empty, since names already in it also make this false.
  return missing->empty();
}

const char* apiLibraryPath() {
  const char* env = std::getenv("KVO_LIBRARY");
  if (env && *env) return env;
#ifdef KVO_LIBRARY_PATH
  return KVO_LIBRARY_PATH;
#else
  return "kvo32t2.dll";
#endif
}

Api& api() {
  static Api instance;
  static bool loaded = false;
  if (!loaded) {
    std::vector<std::string> missing;
    if (!instance.load(apiLibraryPath(), &missing)) {
      std::fprintf(stderr, "cannot load every call from %s\n", apiLibraryPath());
      for (auto& m : missing) std::fprintf(stderr, "  missing: %s\n", m.c_str());
      std::abort();
    }
    loaded = true;
  }
  return instance;
}
