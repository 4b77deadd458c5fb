// ALoad, AClose, ACloseAll: bitmap files, plain or compressed by the LZ file
// compressor, loaded into DIB sections selected into memory device contexts.
#include "gfx/gfx.h"
#include "platform/kernel.h"
#include "platform/lz.h"

#include <cstring>
#include <new>

namespace kvo {
namespace {

// Where the rest of a picture file is read from: the file itself, or the LZ
// expansion of it.
struct Source {
  plat::FileHandle file = plat::kNoFile;
  plat::LzHandle lz = -1;

  // Bytes delivered (0 on failure or at the end).
  int32_t read(void* buf, int32_t bytes) {
    if (bytes <= 0) return 0;
    const int32_t n = lz >= 0 ? plat::lzRead(lz, buf, bytes)
                              : plat::fileRead(file, buf, static_cast<uint32_t>(bytes));
    return n > 0 ? n : 0;
  }
  // Reads until `bytes` are in or the data ends.
  int32_t readFully(void* buf, int32_t bytes) {
    int32_t done = 0;
    while (done < bytes) {
      const int32_t n = read(static_cast<uint8_t*>(buf) + done, bytes - done);
      if (n == 0) break;
      done += n;
    }
    return done;
  }
  void close() {
    if (lz >= 0) plat::lzClose(lz);
    if (file != plat::kNoFile) plat::fileClose(file);
    lz = -1;
    file = plat::kNoFile;
  }
};

void releaseSlot(PictureSlot*& slot) {
  plat::deleteDC(slot->dc);
  plat::deleteObject(slot->bitmap);
  delete slot;
  slot = nullptr;
}

} // namespace

int32_t APictureRowBytes(int32_t width, int32_t bitCount) {
  int64_t bytes = width;
  switch (bitCount) {
  case 1: bytes = (static_cast<int64_t>(width) + 7) / 8; break;
  // Rounded up: a row of an odd width ends in a half-used byte.
  case 4: bytes = (static_cast<int64_t>(width) + 1) / 2; break;
  case 16: bytes = 2 * static_cast<int64_t>(width); break;
  case 24: bytes = 3 * static_cast<int64_t>(width); break;
  case 32: bytes = 4 * static_cast<int64_t>(width); break;
  default: break;
  }
  // Padded to 32 bits; the length is kept to 16 bits.
  return static_cast<int32_t>((bytes + 3) & 0xFFFC);
}

int32_t APictureColourBytes(const plat::BitmapInfoHeader& h) {
  const uint32_t c = h.biClrUsed;
  if (c >= 1 && c <= 255) return static_cast<int32_t>(c * 4);
  switch (h.biBitCount) {
  case 16:
  case 24:
  case 32: return 0;
  // 0 (or a count that cannot be) means the full table of the bit count.
  case 1: return 2 * 4;
  case 4: return 16 * 4;
  default: return 1024;
  }
}

int32_t ALoad(PictureInfo* info) {
  if (!info) return 0;
  info->pictureDC = 0;
  info->pictureBits = nullptr;
  info->pictureColours = nullptr;
  PictureTable& table = eng.pictures;
  if (!table.tableReady) {
    for (PictureSlot*& e : table.entries) e = nullptr;
    table.tableReady = 1;
  }

  // The name lives in the host's record: take at most its room, and refuse a
  // name that fills it without an end.
  char path[kPictureFileBytes];
  std::memcpy(path, info->pictureFile, sizeof path);
  if (std::memchr(path, 0, sizeof path) == nullptr) return 0;

  Source src;
  src.file = plat::fileOpen(path, plat::AccessRead, plat::ShareRead, plat::OpenExisting,
                            plat::HintSequential);
  if (src.file == plat::kNoFile) return 0;

  int entry = 0;
  while (entry < kPictureEntries && table.entries[entry]) ++entry;
  PictureSlot* slot = entry < kPictureEntries ? new (std::nothrow) PictureSlot() : nullptr;
  if (!slot) {
    src.close();
    return 0;
  }

  uint8_t fileHeader[sizeof(plat::BitmapFileHeader)] = {};
  plat::BitmapInfoHeader& h = slot->info.bmiHeader;
  src.readFully(fileHeader, 4);
  if (std::memcmp(fileHeader, "SZDD", 4) == 0) {
    src.close();
    src.lz = plat::lzOpen(path);
    if (src.lz < 0) {
      delete slot;
      return 0;
    }
    src.readFully(fileHeader, sizeof fileHeader);
  } else {
    src.readFully(fileHeader + 4, sizeof fileHeader - 4);
  }
  src.readFully(&h, sizeof h);
  src.readFully(slot->info.bmiColors, APictureColourBytes(h));

  // The slot holds a plain BITMAPINFOHEADER with at most 256 colours, and the
  // pixels are read uncompressed.
  h.biSize = sizeof(plat::BitmapInfoHeader);
  h.biCompression = 0;
  if (h.biClrUsed > 256) h.biClrUsed = 0;
  slot->bitmap = plat::createDIBSection(0, &slot->info, plat::kDibRgbColors, &slot->bits);
  plat::BitmapDesc dib{};
  if (!slot->bitmap || !plat::getBitmap(slot->bitmap, &dib)) {
    src.close();
    releaseSlot(slot);
    return 0;
  }

  int64_t pixelBytes = static_cast<int64_t>(APictureRowBytes(h.biWidth, h.biBitCount)) * h.biHeight;
  if (pixelBytes < 0) pixelBytes = 0;
  if (pixelBytes > kMaxPictureBytes) pixelBytes = kMaxPictureBytes;
  // Never more than the DIB section holds.
  const int64_t dibBytes = static_cast<int64_t>(dib.bmWidthBytes) * dib.bmHeight;
  if (pixelBytes > dibBytes) pixelBytes = dibBytes;
  src.readFully(slot->bits, static_cast<int32_t>(pixelBytes));
  src.close();

  slot->dc = plat::createCompatibleDC(0);
  if (!slot->dc || !plat::selectObject(slot->dc, slot->bitmap)) {
    releaseSlot(slot);
    return 0;
  }
  table.entries[entry] = slot;
  info->pictureDC = slot->dc;
  info->pictureBits = slot->bits;
  info->pictureColours = slot->info.bmiColors;
  info->pictureWidth = h.biWidth;
  info->pictureHeight = h.biHeight;
  return 0;
}

int32_t AClose(intptr_t dc) {
  if (dc == 0) return 1;
  for (PictureSlot*& e : eng.pictures.entries) {
    if (e && e->dc == dc) {
      releaseSlot(e);
      break;
    }
  }
  return 1;
}

int32_t ACloseAll() {
  for (PictureSlot*& e : eng.pictures.entries)
    if (e) releaseSlot(e);
  return 1;
}

} // namespace kvo
