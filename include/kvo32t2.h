/* kvo32t2: the sound engine's exported calls.
   Every argument and result is 32 bits wide on 32-bit Windows; addresses are
   pointer types (intptr_t where a value is a file handle), so 64-bit builds are
   correct too. On Linux a file handle is a file descriptor, and "the system
   root" (Windows: c:\) is /var/tmp/ unless $KVO_SYSTEM_ROOT names another
   directory. */
#ifndef KVO32T2_H
#define KVO32T2_H

#include <stdint.h>

#include "kvo32t2_types.h"

#if defined(_WIN32) && !defined(_WIN64)
#define KVO_API __stdcall
#else
#define KVO_API
#endif

#if defined(_WIN32)
#define KVO_EXPORT
#else
#define KVO_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define KVO_CALL(result, name, params, args, doc) KVO_EXPORT result KVO_API name params;
#include "kvo32t2_calls.h"
#undef KVO_CALL

#ifdef __cplusplus
}
#endif

#endif
