// The SZDD reader on header variants: the first byte chooses how the file is
// made. Even: the rest is the whole file as it is. Odd: a header is made here
// with the signature (intact, or with one byte changed), a mode byte and an
// expanded length taken from the input, and the rest follows as the stream.
// The file is read with lzRead in pieces whose sizes come from the second
// byte, and what it delivers must be what an expander written here makes.
#include "fuzz/support.h"
#include "platform/lz.h"

#include <cstring>
#include <vector>

namespace {

constexpr uint8_t kMagic[8] = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33};

// The format as documented: expands `in` up to `length` bytes.
std::vector<uint8_t> expand(const uint8_t* in, size_t n, uint32_t length) {
  std::vector<uint8_t> out;
  uint8_t window[4096];
  std::memset(window, ' ', sizeof window);
  uint32_t pos = 4096 - 16;
  size_t i = 0;
  const auto put = [&](uint8_t b) {
    window[pos] = b;
    pos = (pos + 1) & 4095;
    out.push_back(b);
  };
  while (out.size() < length && i < n) {
    const uint8_t control = in[i++];
    for (int bit = 0; bit < 8 && out.size() < length; ++bit) {
      if (control >> bit & 1) {
        if (i >= n) return out;
        put(in[i++]);
      } else {
        if (i + 2 > n) return out;
        uint32_t from = in[i] | (in[i + 1] & 0xF0) << 4;
        const int count = (in[i + 1] & 0x0F) + 3;
        i += 2;
        for (int k = 0; k < count && out.size() < length; ++k) {
          put(window[from]);
          from = (from + 1) & 4095;
        }
      }
    }
  }
  return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool made = data[0] & 1;
  const int piece = 1 + (data[1] & 0x7F) * (data[1] & 0x80 ? 64 : 1);
  data += 2;
  size -= 2;

  std::vector<uint8_t> file;
  if (made) {
    // Signature byte to spoil (8: none), mode, four length bytes.
    if (size < 7) return 0;
    file.assign(kMagic, kMagic + 8);
    if (data[0] < 8) file[data[0]] ^= 0x01 | data[1];
    file.push_back(data[2] & 1 ? 'A' : data[1]);
    file.push_back('x');
    file.insert(file.end(), data + 3, data + 7);
    // Mostly short lengths, so the end of the data is reached before the end of the stream.
    if (data[2] & 2) file[12] = file[13] = 0;
    file.insert(file.end(), data + 7, data + size);
  } else {
    file.assign(data, data + size);
  }
  static const std::string path = fuzzsupport::dir() + "packed";
  if (!fuzzsupport::writeFile(path, file.data(), file.size())) return 0;

  const bool signed_ = file.size() >= 14 && std::memcmp(file.data(), kMagic, 8) == 0;
  const plat::LzHandle h = plat::lzOpen(path.c_str());
  if (signed_ && file[8] != 'A') {
    if (h != plat::kLzErrorUnknownAlg) __builtin_trap();
    return 0;
  }
  if (h < 0) __builtin_trap();

  std::vector<uint8_t> expect;
  if (signed_) {
    const uint32_t length = file[10] | file[11] << 8 | file[12] << 16 | uint32_t(file[13]) << 24;
    expect = expand(file.data() + 14, file.size() - 14, length);
  } else {
    expect = file;
  }
  std::vector<uint8_t> got;
  std::vector<uint8_t> buf(piece);
  for (;;) {
    const int32_t n = plat::lzRead(h, buf.data(), piece);
    if (n < 0 || n > piece) __builtin_trap();
    if (n == 0) break;
    got.insert(got.end(), buf.begin(), buf.begin() + n);
    if (got.size() > expect.size()) __builtin_trap();
  }
  plat::lzClose(h);
  if (got != expect) __builtin_trap();
  return 0;
}
