/* Plays a WAV file through the sound device: queue it as a clip on track 0,
   start the arrangement with the worker driving the timer, wait for the end.
     play_wav FILE.wav       (KVO_AUDIO chooses the sink on Linux) */
#define _POSIX_C_SOURCE 200809L
#include <kvo32t2.h>

#include <stdio.h>
#ifdef _WIN32
#include <windows.h>
static void sleepMs(int ms) { Sleep(ms); }
#else
#include <time.h>
static void sleepMs(int ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, NULL);
}
#endif

int main(int argc, char** argv) {
  static const int16_t namedFile = 99; /* the clip is the file named */
  int32_t length, endMs, waited = 0;
  if (argc != 2) {
    fprintf(stderr, "usage: play_wav FILE.wav\n");
    return 2;
  }
  length = AWaveDauer(argv[1]); /* bytes of 44100 Hz 16-bit stereo */
  if (length <= 0) {
    fprintf(stderr, "play_wav: %s is not a sound the engine plays\n", argv[1]);
    return 1;
  }
  if (AInit(0) & KVO_STATUS_NO_ENGINE) return 1;
  if (DStart(0) & KVO_STATUS_NO_SOUND) { /* opens the device only */
    fprintf(stderr, "play_wav: no sound device\n");
    AEnd();
    return 3;
  }
  APlay(0, -1, -1, 0, 0, &namedFile, argv[1], 0, 0, 0, 0, 256);
  AStart(length);
  RWaveParam(50, 1); /* the worker runs the sequencer timer */
  endMs = length / 882 * 5;
  /* The first sound comes after up to 5 s of pre-roll mixing. */
  while (AGetTime(0) < endMs && waited < endMs + 15000) {
    sleepMs(50);
    waited += 50;
  }
  AStop();
  AEnd();
  if (waited >= endMs + 15000) {
    fprintf(stderr, "play_wav: playback did not reach the end\n");
    return 1;
  }
  printf("played %s: %.3f s\n", argv[1], length / 176400.0);
  return 0;
}
