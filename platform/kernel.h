// Why posix/ is several times the size of win32/: the Linux side is a port of
// these services plus working models of the sound device, drawing and wave-out
// (for tests and for machines without them); win32/ only forwards to the real APIs.
//
// Operating-system services the engine needs: files, mappings, global memory,
// threads, locks, a named event, clocks, memory status, disk space and the
// temporary directory. Shaped after the Win32 kernel so the Windows build is a
// thin forwarding layer; the Linux build implements it on POSIX.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

// A file handle. On Windows a HANDLE, on Linux a file descriptor. Host file
// handles passed through the exported calls are values of this type.
using FileHandle = intptr_t;
constexpr FileHandle kNoFile = -1;

enum FileAccess : uint32_t { AccessRead = 1, AccessWrite = 2 };
enum FileShare : uint32_t { ShareRead = 1, ShareWrite = 2, ShareDelete = 4 };
enum FileCreation : uint32_t {
  CreateNew = 1,       // fails when the file exists
  CreateAlways = 2,    // creates or truncates
  OpenExisting = 3,    // fails when the file is missing
  OpenAlways = 4,      // opens or creates
  TruncateExisting = 5 // opens and truncates, fails when missing
};
enum FileHint : uint32_t { HintNone = 0, HintSequential = 1, HintRandom = 2 };
enum SeekFrom : int { SeekBegin = 0, SeekCurrent = 1, SeekEnd = 2 };

FileHandle fileOpen(const char* path, uint32_t access, uint32_t share, uint32_t creation,
                    uint32_t hint);
// Bytes read or written, or -1 on failure.
int32_t fileRead(FileHandle f, void* buf, uint32_t bytes);
int32_t fileWrite(FileHandle f, const void* buf, uint32_t bytes);
// Writes at `offset` from the file's start and leaves the file position where
// it was, so that a header can be rewritten beside streaming writes. Bytes
// written, or -1 on failure.
int32_t fileWriteAt(FileHandle f, int64_t offset, const void* buf, uint32_t bytes);
// New position, or -1 on failure.
int64_t fileSeek(FileHandle f, int64_t offset, SeekFrom from);
bool fileSetEnd(FileHandle f);
// Size in bytes, or -1 on failure.
int64_t fileSize(FileHandle f);
// Writes the file's data through to the disk and waits for it.
bool fileFlush(FileHandle f);
// Starts the write-back of what was written so far. On Linux it does not wait
// for the disk (sync_file_range, write start only): a writer that calls it
// every few megabytes sends its data to the disk as it goes, and a fileFlush
// at the end makes the file durable. On Windows it is the full flush, as
// fileFlush.
bool fileStartWriteBack(FileHandle f);
bool fileClose(FileHandle f);
bool fileDelete(const char* path);
bool fileExists(const char* path);
// Gives the file `from` the name `to` on the same file system; fails, moving
// nothing, when `to` exists already.
bool fileMove(const char* from, const char* to);

// A whole-file mapping. Empty (base null) when mapping failed or the file is
// empty.
struct Mapping {
  void* base = nullptr;
  size_t size = 0;
  intptr_t os = 0; // the OS's mapping object where it has one
};
// Maps `size` bytes of the file (0: its current size). A writable mapping of a
// file smaller than `size` first extends the file.
bool mapFile(FileHandle f, bool writable, size_t size, Mapping* out);
void unmapFile(Mapping* m);

// Copies from a mapped file's view. Returns false instead of faulting when the
// file underneath has shrunk (on Linux a read past a truncated file's end would
// raise SIGBUS).
bool guardedCopy(void* dst, const void* src, size_t bytes);
// Runs body(arg). On Linux a fault inside it (SIGBUS from a mapped file that
// shrank, SIGSEGV) ends the run there and gives false; what the body held at
// that moment (locks included) is the caller's to put right. On Windows it is
// a plain call: a file cannot shrink there while it is mapped.
bool guardedRun(void (*body)(void*), void* arg);

// Global memory blocks: zeroed, locked from allocation to release.
void* globalAlloc(size_t bytes, bool moveable);
void globalFree(void* block);

// Threads.
using ThreadHandle = intptr_t;
using ThreadMain = uint32_t (*)(void* arg);
ThreadHandle threadCreate(ThreadMain body, void* arg, uint32_t* threadId);
void threadSetNormalPriority(ThreadHandle t);
// True when the thread ended within `ms` milliseconds.
bool threadWait(ThreadHandle t, uint32_t ms);
// The exit code, or kStillActive while the thread runs.
constexpr uint32_t kStillActive = 259;
uint32_t threadExitCode(ThreadHandle t);
// Forced end of a thread that did not stop by itself.
void threadTerminate(ThreadHandle t, uint32_t exitCode);
void threadClose(ThreadHandle t);
// Ends the calling thread (only from a thread made by threadCreate).
[[noreturn]] void threadExit(uint32_t exitCode);
// Ends the sleep the thread is in early, or its next one if it is not
// sleeping now (only a thread made by threadCreate; sleepMs of other threads
// is not woken). A wake is kept until a sleep takes it; several count as one.
void threadWake(ThreadHandle t);

// Re-entrant lock.
struct Lock {
  alignas(8) unsigned char storage[64];
};
void lockInit(Lock* l);
void lockEnter(Lock* l);
void lockLeave(Lock* l);
void lockDelete(Lock* l);

// Named manual-reset event (named within the process on Linux).
using EventHandle = intptr_t;
EventHandle eventCreate(const char* name, bool manualReset, bool signalled);
void eventSet(EventHandle e);
void eventReset(EventHandle e);
// True when signalled within `ms` milliseconds (0: test without waiting).
bool eventWait(EventHandle e, uint32_t ms);
void eventClose(EventHandle e);

// On a thread made by threadCreate the sleep ends early at threadWake.
void sleepMs(uint32_t ms);
// Milliseconds since an arbitrary start; wraps at 2^32.
uint32_t tickMs();
// The local date and time now.
struct DateTime {
  int year, month, day, hour, minute, second;
};
void localTime(DateTime* out);

struct MemoryStatus {
  uint32_t loadPercent;
  uint64_t totalPhys, availPhys;
  uint64_t totalPage, availPage;
  uint64_t totalVirtual, availVirtual;
};
void memoryStatus(MemoryStatus* out);

// Free bytes on the file system that holds `path` (a file or directory; on
// Windows its drive). False when unknown.
bool diskFree(const char* path, uint64_t* freeBytes);

// The temporary directory, ending in the path separator; at most `cap`-1
// characters. Returns its length, 0 when it cannot be had or does not fit.
// On Linux $TMPDIR as given, else a directory of this user's alone
// ($XDG_RUNTIME_DIR/kvo32t2, else /tmp/kvo32t2-UID), made with mode 0700;
// one that exists but is a link, another user's or open to group or others
// is refused (0, and a line on stderr says why).
size_t tempDirectory(char* buf, size_t cap);
// Creates a directory; an existing one counts as success.
bool makeDirectory(const char* path);
char pathSeparator();
// The system drive root, ending in the separator: "c:\" on Windows. On Linux
// $KVO_SYSTEM_ROOT when that is set (tests point it elsewhere), else
// /var/tmp/kvo32t2-UID/, private as the temporary directory is; when that one
// is refused no file opens in it.
//
// On Linux a file directly in the temporary directory or the system root (the
// engine's own files) is opened without following a symbolic link; a path the
// host gives (a clip, an export, the user path) may be one.
const char* systemRoot();

} // namespace plat
