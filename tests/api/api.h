// The engine's exported calls, loaded from the built library by name (dlopen
// on Linux, LoadLibrary under Windows), so these tests exercise exactly what a
// host sees.
#pragma once

#include "kvo32t2.h"

#include <string>
#include <vector>

struct Api {
#define KVO_CALL(result, name, params, doc) result(KVO_API* name) params = nullptr;
#include "kvo32t2_calls.h"
#undef KVO_CALL

  // Loads the library and resolves every listed call; the names that did not
  // resolve go into `missing`.
  bool load(const char* path, std::vector<std::string>* missing);
};

// The library for this run: $KVO_LIBRARY, else the one the build made.
const char* apiLibraryPath();
// Loaded once per test process.
Api& api();
