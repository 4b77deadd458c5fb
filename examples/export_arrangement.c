/* Exports an arrangement to a WAV file: clip n on track n from beat n (75600
   bytes a beat), tracks 1 and 2 to the left and right; the host drives the
   export by calling RTimer until the export's clock passes the end.
     export_arrangement OUT.wav CLIP... (at most 16 clips) */
#include <kvo32t2.h>

#include <stdio.h>

int main(int argc, char** argv) {
  static const int16_t namedFile = 99; /* each clip is the file named */
  int32_t end = 0, status, i, ms, lastMs = -1;
  long still = 0;
  if (argc < 3 || argc > 18) {
    fprintf(stderr, "usage: export_arrangement OUT.wav CLIP... (1 to 16 clips)\n");
    return 2;
  }
  if (AInit(0) & KVO_STATUS_NO_ENGINE) return 1;
  AMitte(1, 1); /* left only */
  AMitte(2, 2); /* right only */
  for (i = 0; i + 2 < argc; ++i) {
    int32_t start = i * 75600, length = AWaveDauer(argv[i + 2]);
    if (length <= 0) {
      fprintf(stderr, "export_arrangement: %s is not a sound the engine plays\n", argv[i + 2]);
      AEnd();
      return 1;
    }
    APlay(0, -1, -1, 0, 0, &namedFile, argv[i + 2], i, start, 0, 0, 256);
    if (start + length > end) end = start + length;
  }
  if (AExport(argv[1], end) & KVO_STATUS_NO_EXPORT_FILE) {
    fprintf(stderr, "export_arrangement: cannot create %s\n", argv[1]);
    AEnd();
    return 1;
  }
  AStart(end);
  while ((ms = AGetTime(0)) <= end / 882 * 5) { /* milliseconds */
    RTimer();
    still = ms == lastMs ? still + 1 : 0; /* a clock standing still: stuck */
    lastMs = ms;
    if (still > 2000000) break;
  }
  status = AExport("", 0); /* finishes the file */
  AEnd();
  if (still > 2000000 || (status & (KVO_STATUS_WRITE_FAILED | KVO_STATUS_CLIPS_DROPPED))) {
    fprintf(stderr, "export_arrangement: %s is not whole (status 0x%04X)\n", argv[1],
            (unsigned)(status & 0xFFFF));
    return 1;
  }
  printf("wrote %s: %ld bytes of sound\n", argv[1], (long)(end & ~3));
  return 0;
}
