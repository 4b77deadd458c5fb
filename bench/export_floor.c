/* The floor of an export on this machine: reads the data of N 16-bit WAV files
 * of the same format in 64 KiB pieces, adds them with AVX2 saturating 16-bit
 * adds and writes the sum as one WAV file; with --fsync the file is flushed to
 * the disk once at the end, as a finished export is. Nothing an engine does
 * per sample can be cheaper than this.
 *   export_floor [--fsync] OUT.wav IN.wav...
 * Build: cc -O2 -mavx2 bench/export_floor.c -o export_floor */
#include <fcntl.h>
#include <immintrin.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { kPiece = 64 * 1024, kMaxInputs = 64 };

static void fail(const char* what, const char* name) {
  fprintf(stderr, "export_floor: %s: %s\n", name, what);
  exit(1);
}

static uint32_t le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24);
}

/* Opens a RIFF WAVE file and leaves it at the start of its data chunk; returns
 * the data's length and copies the 16 bytes of its format chunk. */
static uint32_t openData(const char* name, int* fd, unsigned char* format) {
  unsigned char h[12];
  *fd = open(name, O_RDONLY);
  if (*fd < 0) fail("cannot open", name);
  if (read(*fd, h, 12) != 12 || memcmp(h, "RIFF", 4) || memcmp(h + 8, "WAVE", 4))
    fail("not a WAV file", name);
  for (;;) {
    if (read(*fd, h, 8) != 8) fail("no data chunk", name);
    const uint32_t size = le32(h + 4);
    if (!memcmp(h, "data", 4)) return size;
    if (!memcmp(h, "fmt ", 4) && size >= 16) {
      if (read(*fd, format, 16) != 16) fail("short format chunk", name);
      if (lseek(*fd, (size - 16) + (size & 1), SEEK_CUR) < 0) fail("cannot seek", name);
    } else if (lseek(*fd, size + (size & 1), SEEK_CUR) < 0) {
      fail("cannot seek", name);
    }
  }
}

static void put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (unsigned char)(v >> (8 * i));
}

int main(int argc, char** argv) {
  int sync = 0, first = 1;
  if (argc > 1 && !strcmp(argv[1], "--fsync")) sync = 1, first = 2;
  if (argc - first < 2 || argc - first - 1 > kMaxInputs) {
    fprintf(stderr, "usage: export_floor [--fsync] OUT.wav IN.wav...\n");
    return 2;
  }
  const int n = argc - first - 1;
  int in[kMaxInputs];
  uint32_t length = 0;
  unsigned char format[16] = {0};
  for (int i = 0; i < n; ++i) {
    const uint32_t len = openData(argv[first + 1 + i], &in[i], format);
    if (len > length) length = len;
  }
  const int out = open(argv[first], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) fail("cannot create", argv[first]);
  unsigned char header[44];
  memcpy(header, "RIFF\0\0\0\0WAVEfmt \x10\0\0\0", 20);
  memcpy(header + 20, format, 16);
  memcpy(header + 36, "data", 4);
  put32(header + 4, 36 + length);
  put32(header + 40, length);
  if (write(out, header, 44) != 44) fail("cannot write", argv[first]);

  static __m256i sum[kPiece / 32], piece[kPiece / 32];
  for (uint32_t done = 0; done < length;) {
    memset(sum, 0, sizeof sum);
    ssize_t most = 0;
    for (int i = 0; i < n; ++i) {
      const ssize_t got = read(in[i], piece, kPiece);
      if (got <= 0) continue;
      if (got < kPiece) memset((char*)piece + got, 0, (size_t)(kPiece - got));
      for (int k = 0; k < kPiece / 32; ++k) sum[k] = _mm256_adds_epi16(sum[k], piece[k]);
      if (got > most) most = got;
    }
    if (most == 0) break;
    if (write(out, sum, (size_t)most) != most) fail("cannot write", argv[first]);
    done += (uint32_t)most;
  }
  if (sync && fsync(out) != 0) fail("cannot flush", argv[first]);
  close(out);
  for (int i = 0; i < n; ++i) close(in[i]);
  return 0;
}
