/* kvo32t2: the numbers the calls and the host share: the grid's units and
   the bits of the status word. kvo32t2.h includes it; the engine itself reads
   its own constants from here, without the calls' prototypes. */
#ifndef KVO32T2_CONSTANTS_H
#define KVO32T2_CONSTANTS_H

/* The grid: 44100 Hz 16-bit stereo sound, 4 bytes a frame, 140 beats per
   minute, 4 beats a bar. */
/* Bytes of sound a second. */
#define KVO_BYTES_PER_SECOND 176400
/* Bytes of sound a bar. */
#define KVO_BYTES_PER_BAR 302400
/* Frames a bar. */
#define KVO_FRAMES_PER_BAR 75600

/* The bits of the status word. */
/* No engine: AInit could not allocate its buffers, make its stop event or
   start its worker, or a worker from before the last AEnd has not ended yet;
   the engine's calls then do nothing and AStart is refused. */
#define KVO_STATUS_NO_ENGINE 0x01
/* No sound: the sound device, its level, a slot's buffer, a play position or
   a file on a slot failed (the device's next complete opening or ADevice
   clears it). */
#define KVO_STATUS_NO_SOUND 0x02
/* The wave input is not ready: set by ARecInit until its input is ready and
   by ARecStart when the input did not start; cleared by ARecInit once the
   input is ready, and by ARecStop (which starts the status word afresh). */
#define KVO_STATUS_WAVE_INPUT_NOT_READY 0x04
/* More than 12 clips came too late to be played (a fresh AStart clears it). */
#define KVO_STATUS_LATE_CLIPS 0x08
/* A file is not whole: the export's file or its header could not be written
   (AExport), the recording lost sound or could not make or finish its take
   (ARecStart, ARecTimer, ARecStop), or a capture could not create, append to
   or finish its file (REffekt). Cleared by an export's start (AExport), by
   ARecInit and by ARecStop (which sets it again when its take lost sound). */
#define KVO_STATUS_WRITE_FAILED 0x10
/* Reduced quality: the device level was not 0 at AInit (no device for 44100 Hz
   16-bit stereo). */
#define KVO_STATUS_REDUCED_QUALITY 0x20
/* An export start made no file: the file could not be created, or the length
   or path was refused (AExport); cleared by the next start. */
#define KVO_STATUS_NO_EXPORT_FILE 0x40
/* A clip of the arrangement could not be opened, sized, sought or read, or
   held no clip, or (in an export) was queued on a track behind a clip that
   plays on too far past its start to wait for, and is missing from the sound
   in whole or in part; cleared when an arrangement starts (AStart). */
#define KVO_STATUS_CLIPS_DROPPED 0x80

#endif
