// The sound device on Windows: DirectSound through COM.
#include "platform/sound.h"

#include <initguid.h>
#include <windows.h>
#include <objbase.h>
#include <mmsystem.h>
#include <dsound.h>

namespace plat {

namespace {
IDirectSound* ds(SoundDevice* d) { return reinterpret_cast<IDirectSound*>(d); }
IDirectSoundBuffer* dsb(SoundBuffer* b) { return reinterpret_cast<IDirectSoundBuffer*>(b); }
static_assert(sizeof(WaveFormat) == sizeof(WAVEFORMATEX));
} // namespace

SoundResult soundComInitialize() { return CoInitialize(nullptr); }

SoundResult soundCreateDevice(SoundDevice** out) {
  IDirectSound* device = nullptr;
  const HRESULT hr = CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IDirectSound, reinterpret_cast<void**>(&device));
  *out = SUCCEEDED(hr) ? reinterpret_cast<SoundDevice*>(device) : nullptr;
  return hr;
}

SoundResult soundInitialize(SoundDevice* d) { return ds(d)->Initialize(nullptr); }

SoundResult soundSetCooperativeLevel(SoundDevice* d, intptr_t window, uint32_t level) {
  // Without a host window the desktop stands in, as DirectSound needs one.
  HWND hwnd = window ? reinterpret_cast<HWND>(window) : GetDesktopWindow();
  return ds(d)->SetCooperativeLevel(hwnd, level);
}

SoundResult soundCreateBuffer(SoundDevice* d, const BufferDesc* desc, SoundBuffer** out) {
  DSBUFFERDESC native{};
  native.dwSize = sizeof native;
  native.dwFlags = desc->flags;
  native.dwBufferBytes = desc->bufferBytes;
  native.dwReserved = desc->reserved;
  native.lpwfxFormat = reinterpret_cast<WAVEFORMATEX*>(desc->format);
  IDirectSoundBuffer* buffer = nullptr;
  const HRESULT hr = ds(d)->CreateSoundBuffer(&native, &buffer, nullptr);
  *out = SUCCEEDED(hr) ? reinterpret_cast<SoundBuffer*>(buffer) : nullptr;
  return hr;
}

SoundResult soundReleaseDevice(SoundDevice* d) {
  ds(d)->Release();
  return kSoundOk;
}

SoundResult bufferGetFormat(SoundBuffer* b, WaveFormat* out, uint32_t bytes, uint32_t* written) {
  DWORD w = 0;
  const HRESULT hr = dsb(b)->GetFormat(reinterpret_cast<WAVEFORMATEX*>(out), bytes, &w);
  if (written) *written = w;
  return hr;
}

SoundResult bufferSetFormat(SoundBuffer* b, const WaveFormat* format) {
  return dsb(b)->SetFormat(reinterpret_cast<const WAVEFORMATEX*>(format));
}
SoundResult bufferSetFrequency(SoundBuffer* b, uint32_t hz) { return dsb(b)->SetFrequency(hz); }
SoundResult bufferSetVolume(SoundBuffer* b, int32_t v) { return dsb(b)->SetVolume(v); }
SoundResult bufferSetPan(SoundBuffer* b, int32_t pan) { return dsb(b)->SetPan(pan); }
SoundResult bufferSetCurrentPosition(SoundBuffer* b, uint32_t offset) {
  return dsb(b)->SetCurrentPosition(offset);
}

SoundResult bufferGetCurrentPosition(SoundBuffer* b, uint32_t* play, uint32_t* write) {
  DWORD p = 0, w = 0;
  const HRESULT hr = dsb(b)->GetCurrentPosition(&p, &w);
  if (play) *play = p;
  if (write) *write = w;
  return hr;
}

SoundResult bufferLock(SoundBuffer* b, uint32_t offset, uint32_t bytes, void** region1,
                       uint32_t* bytes1, void** region2, uint32_t* bytes2, uint32_t flags) {
  DWORD n1 = 0, n2 = 0;
  const HRESULT hr = dsb(b)->Lock(offset, bytes, region1, &n1, region2, &n2, flags);
  *bytes1 = n1;
  *bytes2 = n2;
  return hr;
}

SoundResult bufferUnlock(SoundBuffer* b, void* region1, uint32_t bytes1, void* region2,
                         uint32_t bytes2) {
  return dsb(b)->Unlock(region1, bytes1, region2, bytes2);
}

SoundResult bufferPlay(SoundBuffer* b, uint32_t flags) { return dsb(b)->Play(0, 0, flags); }
SoundResult bufferStop(SoundBuffer* b) { return dsb(b)->Stop(); }
SoundResult bufferRelease(SoundBuffer* b) {
  dsb(b)->Release();
  return kSoundOk;
}

} // namespace plat
