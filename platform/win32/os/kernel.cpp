// The kernel services on Windows: thin forwarding to the Win32 API.
#include "platform/kernel.h"

#include <windows.h>

#include <cstring>
#include <new>

namespace plat {

namespace {
HANDLE asHandle(FileHandle f) { return reinterpret_cast<HANDLE>(f); }
} // namespace

// ---- files ----------------------------------------------------------------

FileHandle fileOpen(const char* path, uint32_t access, uint32_t share, uint32_t creation,
                    uint32_t hint) {
  if (!path || !*path) return kNoFile;
  DWORD desired = 0;
  if (access & AccessRead) desired |= GENERIC_READ;
  if (access & AccessWrite) desired |= GENERIC_WRITE;
  DWORD shareMode = 0;
  if (share & ShareRead) shareMode |= FILE_SHARE_READ;
  if (share & ShareWrite) shareMode |= FILE_SHARE_WRITE;
  if (share & ShareDelete) shareMode |= FILE_SHARE_DELETE;
  DWORD flags = FILE_ATTRIBUTE_NORMAL;
  if (hint == HintSequential) flags |= FILE_FLAG_SEQUENTIAL_SCAN;
  if (hint == HintRandom) flags |= FILE_FLAG_RANDOM_ACCESS;
  // The creation values are Win32's own (CREATE_NEW .. TRUNCATE_EXISTING).
  HANDLE h = CreateFileA(path, desired, shareMode, nullptr, creation, flags, nullptr);
  return h == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<FileHandle>(h);
}

int32_t fileRead(FileHandle f, void* buf, uint32_t bytes) {
  DWORD done = 0;
  if (f == kNoFile || !ReadFile(asHandle(f), buf, bytes, &done, nullptr)) return -1;
  return static_cast<int32_t>(done);
}

int32_t fileWrite(FileHandle f, const void* buf, uint32_t bytes) {
  DWORD done = 0;
  if (f == kNoFile || !WriteFile(asHandle(f), buf, bytes, &done, nullptr)) return -1;
  return static_cast<int32_t>(done);
}

int32_t fileWriteAt(FileHandle f, int64_t offset, const void* buf, uint32_t bytes) {
  if (f == kNoFile || offset < 0) return -1;
  // On a handle opened for synchronous use the write at the OVERLAPPED offset
  // also moves the file pointer: it is put back where it was.
  LARGE_INTEGER zero, position;
  zero.QuadPart = 0;
  if (!SetFilePointerEx(asHandle(f), zero, &position, FILE_CURRENT)) return -1;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD done = 0;
  const BOOL written = WriteFile(asHandle(f), buf, bytes, &done, &at);
  const BOOL back = SetFilePointerEx(asHandle(f), position, nullptr, FILE_BEGIN);
  if (!written || !back) return -1;
  return static_cast<int32_t>(done);
}

int64_t fileSeek(FileHandle f, int64_t offset, SeekFrom from) {
  LARGE_INTEGER distance, result;
  distance.QuadPart = offset;
  const DWORD method = from == SeekBegin ? FILE_BEGIN : from == SeekCurrent ? FILE_CURRENT : FILE_END;
  if (f == kNoFile || !SetFilePointerEx(asHandle(f), distance, &result, method)) return -1;
  return result.QuadPart;
}

bool fileSetEnd(FileHandle f) { return f != kNoFile && SetEndOfFile(asHandle(f)); }

int64_t fileSize(FileHandle f) {
  LARGE_INTEGER size;
  if (f == kNoFile || !GetFileSizeEx(asHandle(f), &size)) return -1;
  return size.QuadPart;
}

bool fileFlush(FileHandle f) { return f != kNoFile && FlushFileBuffers(asHandle(f)); }

bool fileStartWriteBack(FileHandle f) { return fileFlush(f); }

bool fileClose(FileHandle f) { return f != kNoFile && CloseHandle(asHandle(f)); }

bool fileDelete(const char* path) { return path && DeleteFileA(path); }

bool fileExists(const char* path) {
  return path && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

// Without MOVEFILE_REPLACE_EXISTING an existing target makes the move fail.
bool fileMove(const char* from, const char* to) { return from && to && MoveFileExA(from, to, 0); }

// ---- mappings ---------------------------------------------------------------

bool mapFile(FileHandle f, bool writable, size_t size, Mapping* out) {
  *out = Mapping{};
  if (f == kNoFile) return false;
  if (size == 0) {
    const int64_t s = fileSize(f);
    if (s <= 0) return false;
    size = static_cast<size_t>(s);
  }
  // A writable mapping larger than the file extends it.
  HANDLE m = CreateFileMappingA(asHandle(f), nullptr, writable ? PAGE_READWRITE : PAGE_READONLY,
                                0, static_cast<DWORD>(size), nullptr);
  if (!m) return false;
  void* p = MapViewOfFile(m, writable ? FILE_MAP_WRITE : FILE_MAP_READ, 0, 0, size);
  if (!p) {
    CloseHandle(m);
    return false;
  }
  out->base = p;
  out->size = size;
  out->os = reinterpret_cast<intptr_t>(m);
  return true;
}

void unmapFile(Mapping* m) {
  if (m->base) UnmapViewOfFile(m->base);
  if (m->os) CloseHandle(reinterpret_cast<HANDLE>(m->os));
  *m = Mapping{};
}

// Windows refuses to shrink a file while a view of it is mapped, so a mapped
// view never loses its pages underneath: a plain copy is safe.
bool guardedCopy(void* dst, const void* src, size_t bytes) {
  std::memcpy(dst, src, bytes);
  return true;
}

bool guardedRun(void (*body)(void*), void* arg) {
  body(arg);
  return true;
}

// ---- global memory ----------------------------------------------------------

void* globalAlloc(size_t bytes, bool moveable) {
  HGLOBAL h = GlobalAlloc((moveable ? GMEM_MOVEABLE : GMEM_FIXED) | GMEM_ZEROINIT, bytes ? bytes : 1);
  if (!h) return nullptr;
  void* p = GlobalLock(h);
  if (!p) GlobalFree(h);
  return p;
}

void globalFree(void* block) {
  if (!block) return;
  HGLOBAL h = GlobalHandle(block);
  if (!h) return;
  GlobalUnlock(h);
  GlobalFree(h);
}

// ---- threads ----------------------------------------------------------------

namespace {
struct ThreadStart {
  ThreadMain body;
  void* arg;
};

// Sleeps of threads made here are alertable, so that threadWake's empty APC
// ends them; other threads (the host's) sleep as they always did.
thread_local bool engineThread = false;

void CALLBACK wakeApc(ULONG_PTR) {}

DWORD WINAPI threadTrampoline(LPVOID p) {
  engineThread = true;
  ThreadStart start = *static_cast<ThreadStart*>(p);
  delete static_cast<ThreadStart*>(p);
  return start.body(start.arg);
}
} // namespace

ThreadHandle threadCreate(ThreadMain body, void* arg, uint32_t* threadId) {
  ThreadStart* start = new (std::nothrow) ThreadStart{body, arg};
  if (!start) return 0;
  DWORD id = 0;
  HANDLE h = CreateThread(nullptr, 0, threadTrampoline, start, 0, &id);
  if (!h) {
    delete start;
    return 0;
  }
  if (threadId) *threadId = id;
  return reinterpret_cast<ThreadHandle>(h);
}

void threadSetNormalPriority(ThreadHandle t) {
  SetThreadPriority(reinterpret_cast<HANDLE>(t), THREAD_PRIORITY_NORMAL);
}

bool threadWait(ThreadHandle t, uint32_t ms) {
  return !t || WaitForSingleObject(reinterpret_cast<HANDLE>(t), ms) == WAIT_OBJECT_0;
}

uint32_t threadExitCode(ThreadHandle t) {
  DWORD code = 0;
  if (t) GetExitCodeThread(reinterpret_cast<HANDLE>(t), &code);
  return code;
}

void threadTerminate(ThreadHandle t, uint32_t exitCode) {
  if (t) TerminateThread(reinterpret_cast<HANDLE>(t), exitCode);
}

void threadClose(ThreadHandle t) {
  if (t) CloseHandle(reinterpret_cast<HANDLE>(t));
}

void threadExit(uint32_t exitCode) { ExitThread(exitCode); }

// A queued APC stays pending until the thread's next alertable sleep.
void threadWake(ThreadHandle t) {
  if (t) QueueUserAPC(wakeApc, reinterpret_cast<HANDLE>(t), 0);
}

// ---- locks ------------------------------------------------------------------

static_assert(sizeof(CRITICAL_SECTION) <= sizeof(Lock::storage));

void lockInit(Lock* l) { InitializeCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(l->storage)); }
void lockEnter(Lock* l) { EnterCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(l->storage)); }
void lockLeave(Lock* l) { LeaveCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(l->storage)); }
void lockDelete(Lock* l) { DeleteCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(l->storage)); }

// ---- events -----------------------------------------------------------------

EventHandle eventCreate(const char* name, bool manualReset, bool signalled) {
  return reinterpret_cast<EventHandle>(CreateEventA(nullptr, manualReset, signalled, name));
}
void eventSet(EventHandle e) {
  if (e) SetEvent(reinterpret_cast<HANDLE>(e));
}
void eventReset(EventHandle e) {
  if (e) ResetEvent(reinterpret_cast<HANDLE>(e));
}
bool eventWait(EventHandle e, uint32_t ms) {
  return e && WaitForSingleObject(reinterpret_cast<HANDLE>(e), ms) == WAIT_OBJECT_0;
}
void eventClose(EventHandle e) {
  if (e) CloseHandle(reinterpret_cast<HANDLE>(e));
}

// ---- time -------------------------------------------------------------------

void sleepMs(uint32_t ms) {
  if (engineThread)
    SleepEx(ms, TRUE);
  else
    Sleep(ms);
}

uint32_t tickMs() { return timeGetTime(); }

void localTime(DateTime* out) {
  SYSTEMTIME t;
  GetLocalTime(&t);
  *out = DateTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

// ---- system facts -----------------------------------------------------------

void memoryStatus(MemoryStatus* out) {
  MEMORYSTATUSEX ms;
  ms.dwLength = sizeof ms;
  *out = MemoryStatus{};
  if (!GlobalMemoryStatusEx(&ms)) return;
  *out = MemoryStatus{ms.dwMemoryLoad,     ms.ullTotalPhys,    ms.ullAvailPhys,
                      ms.ullTotalPageFile, ms.ullAvailPageFile, ms.ullTotalVirtual,
                      ms.ullAvailVirtual};
}

bool diskFree(const char* path, uint64_t* freeBytes) {
  if (!path || !*path) return false;
  // Ask for the directory that holds the path (a file need not exist yet).
  char dir[MAX_PATH];
  const size_t n = strnlen(path, sizeof dir);
  if (n >= sizeof dir) return false;
  std::memcpy(dir, path, n + 1);
  for (;;) {
    ULARGE_INTEGER avail;
    if (GetDiskFreeSpaceExA(dir, &avail, nullptr, nullptr)) {
      *freeBytes = avail.QuadPart;
      return true;
    }
    char* cut = std::strrchr(dir, '\\');
    if (!cut) cut = std::strrchr(dir, '/');
    if (!cut || cut == dir) return false;
    if (cut[1] == 0) {
      *cut = 0; // drop a trailing separator and try the parent
      continue;
    }
    cut[1] = 0;
  }
}

size_t tempDirectory(char* buf, size_t cap) {
  const DWORD n = GetTempPathA(static_cast<DWORD>(cap), buf);
  return n > 0 && n < cap ? n : 0;
}

bool makeDirectory(const char* path) {
  return path && (CreateDirectoryA(path, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
}

char pathSeparator() { return '\\'; }

const char* systemRoot() { return "c:\\"; }

} // namespace plat
