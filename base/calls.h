// The engine side of every exported call, declared from the one list
// (include/kvo32t2_calls.h): kvo::Name has exactly the exported Name's result
// and parameters, and the group comment above its line names the folder that
// defines it. host/exports.cpp forwards each exported call to it.
#pragma once

#include <cstdint>

#include "kvo32t2_types.h"

namespace kvo {

#define KVO_CALL(result, name, params, args, doc) result name params;
#include "kvo32t2_calls.h"
#undef KVO_CALL

} // namespace kvo
