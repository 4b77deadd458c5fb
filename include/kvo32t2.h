/* kvo32t2: the sound engine's exported calls.
   Every argument and result is 32 bits wide on 32-bit Windows; addresses are
   pointer types (intptr_t where a value is a file handle), so 64-bit builds are
   correct too. On Linux a file handle is a file descriptor, and "the system
   root" (Windows: c:\) is /var/tmp/ unless $KVO_SYSTEM_ROOT names another
   directory. A file named by path must be a regular file (or, for a file the
   engine writes, a new one): on Linux a FIFO, a device or a directory is
   refused at once, never waited on.

   The status word. Most calls return it, sign-extended from 16 bits; a bit
   stays set until the call named clears it (AInit keeps what was set before).
     0x01  no engine: AInit could not allocate its buffers, make its stop event
           or start its worker, or a worker from before the last AEnd has not
           ended yet; the engine's calls then do nothing and AStart is refused
     0x02  no sound: the sound device, its level, a slot's buffer, a play
           position or a file on a slot failed (the device's next complete
           opening or ADevice clears it)
     0x04  the wave input is not ready
     0x08  more than 12 clips came too late to be played (a fresh AStart clears it)
     0x10  the export stopped: its file could not be written (AExport clears it)
     0x20  reduced quality: the device level was not 0 at AInit
     0x40  an export start made no file: the file could not be created, or the
           length or path was refused (AExport); cleared by the next start
     0x80  a clip of the arrangement could not be opened, sized, sought or read,
           or held no clip, and is missing from the sound in whole or in part;
           cleared when an arrangement starts (AStart)

   Threads. The calls belong to one host thread at a time, with three
   exceptions: AGetTime, RTimer and RWaveGetTime may be called from a second
   host thread at any time, also while AInit or AEnd runs, and then answer as
   they do without an engine. */
#ifndef KVO32T2_H
#define KVO32T2_H

#include <stdint.h>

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

#define KVO_CALL(result, name, params, args, doc) KVO_EXPORT result KVO_API name params;
#include "kvo32t2_calls.h"
#undef KVO_CALL

#ifdef __cplusplus
}
#endif

#endif
