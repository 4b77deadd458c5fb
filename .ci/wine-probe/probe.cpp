// Checks that a Wine prefix can run what the project's tests need:
//   1. DirectSound through COM: a primary buffer and a looping 1 s,
//      44100 Hz, 16-bit stereo secondary buffer whose play cursor advances.
//   2. (when given a DLL path) LoadLibrary + GetProcAddress("Foo") of a DLL
//      built by the same toolchain with an undecorated __stdcall export.
//
// The same file builds that DLL when compiled with -DPROBE_DLL.
//
// Build and run: see .ci/WINE.md. Exit code 0 means every check passed.

#include <windows.h>

#ifdef PROBE_DLL

// No dllexport: the .def file alone decides the export name ("Foo", not
// the decorated "Foo@4"); see .ci/WINE.md.
extern "C" int __stdcall Foo(int x) { return x * 2 + 1; }

#else

#include <initguid.h>  // defines CLSID_DirectSound / IID_IDirectSound here
#include <mmsystem.h>
#include <dsound.h>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

int failures = 0;

bool check(bool ok, const char* what, HRESULT hr = S_OK) {
  std::printf("%-44s %s", what, ok ? "ok" : "FAILED");
  if (hr != S_OK) std::printf(" (hr=0x%08lx)", static_cast<unsigned long>(hr));
  std::printf("\n");
  if (!ok) ++failures;
  return ok;
}

template <class T>
void release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// Fills the buffer with a quiet 440 Hz tone so a real device would play
// something recognisable.
void fill_tone(void* p, DWORD bytes) {
  auto* s = static_cast<short*>(p);
  DWORD frames = bytes / 4;
  for (DWORD i = 0; i < frames; ++i) {
    short v = static_cast<short>(3000.0 * std::sin(2.0 * 3.14159265358979 * 440.0 * i / 44100.0));
    s[2 * i] = v;
    s[2 * i + 1] = v;
  }
}

void test_directsound(bool any_rate) {
  HRESULT hr = CoInitialize(nullptr);
  if (!check(SUCCEEDED(hr), "CoInitialize", hr)) return;

  IDirectSound* ds = nullptr;
  IDirectSoundBuffer* primary = nullptr;
  IDirectSoundBuffer* sec = nullptr;
  do {
    hr = CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectSound,
                          reinterpret_cast<void**>(&ds));
    if (!check(SUCCEEDED(hr) && ds, "CoCreateInstance(CLSID_DirectSound)", hr)) break;

    hr = ds->Initialize(nullptr);
    if (!check(SUCCEEDED(hr), "IDirectSound::Initialize(NULL)", hr)) break;

    HWND desk = GetDesktopWindow();
    check(desk != nullptr, "GetDesktopWindow");
    hr = ds->SetCooperativeLevel(desk, DSSCL_PRIORITY);
    if (!check(SUCCEEDED(hr), "SetCooperativeLevel(DSSCL_PRIORITY)", hr)) break;

    DSBUFFERDESC pd = {};
    pd.dwSize = sizeof pd;
    pd.dwFlags = DSBCAPS_PRIMARYBUFFER;
    hr = ds->CreateSoundBuffer(&pd, &primary, nullptr);
    if (!check(SUCCEEDED(hr), "CreateSoundBuffer(primary)", hr)) break;

    WAVEFORMATEX wf = {};
    wf.wFormatTag = WAVE_FORMAT_PCM;
    wf.nChannels = 2;
    wf.nSamplesPerSec = 44100;
    wf.wBitsPerSample = 16;
    wf.nBlockAlign = 4;
    wf.nAvgBytesPerSec = 44100 * 4;
    hr = primary->SetFormat(&wf);
    check(SUCCEEDED(hr), "primary SetFormat(44100/16/2)", hr);

    DSBUFFERDESC sd = {};
    sd.dwSize = sizeof sd;
    sd.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME |
                 DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY;
    sd.dwBufferBytes = wf.nAvgBytesPerSec;  // one second
    sd.lpwfxFormat = &wf;
    hr = ds->CreateSoundBuffer(&sd, &sec, nullptr);
    if (!check(SUCCEEDED(hr), "CreateSoundBuffer(secondary 1 s)", hr)) break;

    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    hr = sec->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER);
    if (!check(SUCCEEDED(hr) && n1 == sd.dwBufferBytes, "Lock(entire buffer)", hr)) break;
    fill_tone(p1, n1);
    hr = sec->Unlock(p1, n1, p2, n2);
    check(SUCCEEDED(hr), "Unlock", hr);

    check(SUCCEEDED(sec->SetVolume(-600)), "SetVolume(-600)");
    check(SUCCEEDED(sec->SetPan(0)), "SetPan(0)");
    check(SUCCEEDED(sec->SetFrequency(44100)), "SetFrequency(44100)");

    hr = sec->Play(0, 0, DSBPLAY_LOOPING);
    if (!check(SUCCEEDED(hr), "Play(DSBPLAY_LOOPING)", hr)) break;

    DWORD status = 0;
    sec->GetStatus(&status);
    check((status & DSBSTATUS_PLAYING) && (status & DSBSTATUS_LOOPING), "GetStatus playing+looping");

    // Sample the play cursor every 50 ms for ~350 ms, summing forward motion
    // modulo the buffer size so a wrap does not hide progress. The first
    // interval includes the device's start-up prefill, so the rate is taken
    // from the later ones.
    DWORD last = 0, wr = 0;
    sec->GetCurrentPosition(&last, &wr);
    DWORD total = 0, steady = 0, t_first = 0;
    DWORD t0 = GetTickCount();
    for (int i = 0; i < 7; ++i) {
      Sleep(50);
      DWORD play = 0;
      sec->GetCurrentPosition(&play, &wr);
      DWORD step = (play + sd.dwBufferBytes - last) % sd.dwBufferBytes;
      DWORD t = GetTickCount() - t0;
      total += step;
      if (i == 0) t_first = t; else steady += step;
      std::printf("  t=%4lu ms play=%6lu write=%6lu\n", t, play, wr);
      last = play;
    }
    DWORD steady_ms = GetTickCount() - t0 - t_first;
    double rate = steady_ms ? steady * 1000.0 / steady_ms / wf.nAvgBytesPerSec : 0.0;
    std::printf("  play cursor moved %lu bytes; steady rate %.2fx real time\n", total, rate);
    check(total > 0, "play cursor advances");
    // Loose bounds: the cursor moves in period steps and a loaded machine
    // delays this thread, but a sink that swallows audio unpaced shows up.
    if (!any_rate) check(rate > 0.5 && rate < 1.6, "play cursor rate ~real time");

    hr = sec->Stop();
    check(SUCCEEDED(hr), "Stop", hr);
  } while (false);

  release(sec);
  release(primary);
  release(ds);
  CoUninitialize();
}

void test_dll(const char* path) {
  HMODULE m = LoadLibraryA(path);
  if (!check(m != nullptr, "LoadLibrary(probe DLL)")) {
    std::printf("  GetLastError=%lu\n", GetLastError());
    return;
  }
  using FooFn = int(__stdcall*)(int);
  auto foo = reinterpret_cast<FooFn>(reinterpret_cast<void*>(GetProcAddress(m, "Foo")));
  check(foo != nullptr, "GetProcAddress(\"Foo\") undecorated");
  if (foo) check(foo(20) == 41, "Foo(20) == 41 (__stdcall call)");
  FreeLibrary(m);
}

}  // namespace

// Usage: probe.exe [--any-rate] [probe.dll]
//   --any-rate  only require the play cursor to move (for an audio sink
//               that is not paced in real time, such as ALSA's null PCM).
int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  bool any_rate = false;
  const char* dll = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--any-rate") == 0) any_rate = true;
    else dll = argv[i];
  }
  test_directsound(any_rate);
  if (dll) test_dll(dll);
  std::printf("probe: %s\n", failures ? "FAILED" : "all checks passed");
  return failures ? 1 : 0;
}

#endif
