/* The floor of a drum render on this machine: the raw ten-way add of the same
 * samples kvo drums mixes for a pattern with every voice struck on every step.
 * Reads N mono 16-bit WAV voices, and for each of BARS bars of 16 steps of
 * 4725 frames adds the first 4725 samples of every voice, saturates the sum
 * once and writes it to both channels of a 44100 Hz stereo WAV file. Prints
 * the seconds the adds took (the raw add alone, without the file).
 *   drums_floor OUT.wav BARS VOICE.wav...
 * Build: cc -O3 bench/drums_floor.c -o drums_floor */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { kStepFrames = 4725, kSteps = 16, kMaxVoices = 10, kHeader = 44 };

static void fail(const char* what, const char* name) {
  fprintf(stderr, "drums_floor: %s: %s\n", name, what);
  exit(1);
}

static void put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (unsigned char)(v >> (8 * i));
}

/* The first step of a voice: its samples after the 44-byte header, silence
 * past its end. */
static void readVoice(const char* name, int16_t* step) {
  FILE* f = fopen(name, "rb");
  if (!f) fail("cannot open", name);
  memset(step, 0, sizeof(int16_t) * kStepFrames);
  if (fseek(f, kHeader, SEEK_SET) != 0) fail("cannot seek", name);
  if (fread(step, sizeof(int16_t), kStepFrames, f) == 0) fail("no samples", name);
  fclose(f);
}

int main(int argc, char** argv) {
  if (argc < 4 || argc - 3 > kMaxVoices) {
    fprintf(stderr, "usage: drums_floor OUT.wav BARS VOICE.wav...\n");
    return 2;
  }
  const int bars = atoi(argv[2]), voices = argc - 3;
  static int16_t in[kMaxVoices][kStepFrames];
  for (int v = 0; v < voices; ++v) readVoice(argv[3 + v], in[v]);
  FILE* out = fopen(argv[1], "wb");
  if (!out) fail("cannot create", argv[1]);
  const uint32_t bytes = (uint32_t)bars * kSteps * kStepFrames * 4;
  unsigned char h[kHeader] = "RIFF....WAVEfmt ";
  put32(h + 4, bytes + 36);
  put32(h + 16, 16);
  put32(h + 20, 1 | 2 << 16);
  put32(h + 24, 44100);
  put32(h + 28, 44100 * 4);
  put32(h + 32, 4 | 16 << 16);
  memcpy(h + 36, "data", 4);
  put32(h + 40, bytes);
  fwrite(h, 1, kHeader, out);
  static int16_t step[2 * kStepFrames];
  double adding = 0;
  for (int s = 0; s < bars * kSteps; ++s) {
    struct timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    for (int i = 0; i < kStepFrames; ++i) {
      int32_t sum = 0;
      for (int v = 0; v < voices; ++v) sum += in[v][i];
      const int16_t x = (int16_t)(sum > 32767 ? 32767 : sum < -32768 ? -32768 : sum);
      step[2 * i] = x;
      step[2 * i + 1] = x;
    }
    clock_gettime(CLOCK_MONOTONIC, &t1);
    adding += (double)(t1.tv_sec - t0.tv_sec) + (double)(t1.tv_nsec - t0.tv_nsec) * 1e-9;
    if (fwrite(step, sizeof step, 1, out) != 1) fail("cannot write", argv[1]);
  }
  if (fclose(out) != 0) fail("cannot write", argv[1]);
  printf("%.9f\n", adding);
  return 0;
}
