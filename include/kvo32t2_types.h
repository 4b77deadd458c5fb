/* kvo32t2: the records the exported calls exchange with the host. */
#ifndef KVO32T2_TYPES_H
#define KVO32T2_TYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The record ALoad fills: the host passes its address with pictureFile set. */
typedef struct PictureInfo {
  intptr_t pictureDC;     /* memory device context of the picture, 0 when loading failed */
  int32_t pictureWidth;   /* width in pixels, as stored in the file */
  int32_t pictureHeight;  /* height in pixels, as stored in the file (negative: top-down) */
  void* pictureBits;      /* the pixel rows, null when loading failed */
  void* pictureColours;   /* the colour table (RGBQUAD entries), null when loading failed */
  char pictureFile[128];  /* the file's path, zero-terminated, at most 127 characters */
} PictureInfo;

#ifdef __cplusplus
}
#endif

#endif
