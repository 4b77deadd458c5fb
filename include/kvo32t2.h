/* kvo32t2: the sound engine's exported calls.

   Units, the same in every call:
   - Positions and lengths of the arrangement are bytes of 44100 Hz 16-bit
     stereo sound counted from the arrangement's start: 4 bytes a frame,
     176400 bytes a second, 302400 bytes a bar (the grid is 140 beats per
     minute; KVO_BYTES_PER_SECOND, KVO_BYTES_PER_BAR and KVO_FRAMES_PER_BAR
     name them). Clip positions are rounded down to whole frames.
   - Times are milliseconds unless a call says otherwise.
   - A clip's gain is in 1/256 (256: unchanged). A track's volume
     (RWaveParam slots 60..75) runs 0..32767; 26214 is about unchanged, above
     that it rises steeply (32767: 1.95 times).
   - Every argument and result is 32 bits wide on 32-bit Windows; addresses are
     pointer types (intptr_t where a value is a file handle), so 64-bit builds
     are correct too. On Linux a file handle is a file descriptor.
   - "The system root" (Windows: c:\) is /var/tmp/ on Linux unless
     $KVO_SYSTEM_ROOT names another directory. A file named by path must be a
     regular file (or, for a file the engine writes, a new one): on Linux a
     FIFO, a device or a directory is refused at once, never waited on.

   The status word. Most calls return it, sign-extended from 16 bits; a bit
   stays set until the call named clears it (AInit keeps what was set before).
   The KVO_STATUS_ macros name the bits.

   Threads. The calls belong to one host thread at a time, with three
   exceptions: AGetTime, RTimer and RWaveGetTime may be called from a second
   host thread at any time, also while AInit or AEnd runs, and then answer as
   they do without an engine. docs/host-guide.md describes a host's life. */
#ifndef KVO32T2_H
#define KVO32T2_H

#include <stdint.h>

#include "kvo32t2_constants.h"
#include "kvo32t2_types.h"

/* The library's version: the one place it is stated. */
#define KVO32T2_VERSION_MAJOR 1
#define KVO32T2_VERSION_MINOR 0
#define KVO32T2_VERSION_PATCH 0
#define KVO32T2_VERSION_STRING "1.0.0"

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

/* The calls by group, each with what it does, its arguments and its result
   (the build writes them out from the list in kvo32t2_calls.h). */
#define KVO_CALL(result, name, params, args, doc) KVO_EXPORT result KVO_API name params;
#include "kvo32t2_calls.h"
#undef KVO_CALL

#ifdef __cplusplus
}
#endif

#endif
