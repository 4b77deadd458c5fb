// The kernel services on Linux/POSIX.
#include "platform/kernel.h"
#include "platform/posix/sim/hooks.h"
#include "platform/posix/sim/stepped_sleeps.h"

#include <fcntl.h>
#include <stdio.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>

namespace plat {

using sim::Op;

// ---- files ----------------------------------------------------------------

// ---- share modes --------------------------------------------------------------
// Windows refuses an open whose access an earlier open of the same file does
// not share, or whose own sharing does not admit an earlier open's access; a
// mapping keeps its file's open alive until it is unmapped. The opens made
// here are kept in a table by device and inode, so that the same opens fail
// on Linux (a truncating open of a mapped file among them).

namespace {
struct OpenRecord {
  dev_t dev;
  ino_t ino;
  uint32_t access;
  uint32_t share;
  int fd;   // -1 once closed
  int maps; // mappings made through it and not yet unmapped
  bool used;
};
constexpr int kOpenRecords = 256;
std::mutex openTableMutex;
OpenRecord openTable[kOpenRecords];

bool sameFile(const OpenRecord& r, const struct stat& st) {
  return r.used && r.dev == st.st_dev && r.ino == st.st_ino;
}

// True when an open with this access and sharing may not join the file's
// earlier opens.
bool sharingRefuses(const struct stat& st, uint32_t access, uint32_t share) {
  for (const OpenRecord& r : openTable) {
    if (!sameFile(r, st)) continue;
    if ((access & AccessRead) && !(r.share & ShareRead)) return true;
    if ((access & AccessWrite) && !(r.share & ShareWrite)) return true;
    if ((r.access & AccessRead) && !(share & ShareRead)) return true;
    if ((r.access & AccessWrite) && !(share & ShareWrite)) return true;
  }
  return false;
}

void dropIfDone(OpenRecord& r) {
  if (r.fd < 0 && r.maps <= 0) r = OpenRecord{};
}

// The open record of a descriptor, or null.
OpenRecord* recordOf(int fd) {
  for (OpenRecord& r : openTable)
    if (r.used && r.fd == fd) return &r;
  return nullptr;
}

// Called with the table held: the descriptor is closed (or about to be).
void forgetDescriptor(int fd) {
  if (OpenRecord* r = recordOf(fd)) {
    r->fd = -1;
    dropIfDone(*r);
  }
}

// The directories of the engine's own files as tempDirectory and systemRoot
// last gave them (under openTableMutex): a file directly in one is opened
// without following a symbolic link, and none in one refused as not private.
struct OwnDirectory {
  char path[512]; // ends in '/'; empty: none
  bool refused;
};
OwnDirectory ownDirectories[2]; // the temporary directory, the system root

void keepOwnDirectory(int which, const char* path, bool refused) {
  std::lock_guard<std::mutex> guard(openTableMutex);
  OwnDirectory& d = ownDirectories[which];
  std::snprintf(d.path, sizeof d.path, "%s", path);
  d.refused = refused;
}

// The own directory `path` lies directly in, or null.
const OwnDirectory* ownDirectoryOf(const char* path) {
  for (const OwnDirectory& d : ownDirectories) {
    const size_t n = std::strlen(d.path);
    if (n && std::strncmp(path, d.path, n) == 0 && !std::strchr(path + n, '/')) return &d;
  }
  return nullptr;
}

bool addRecord(int fd, const struct stat& st, uint32_t access, uint32_t share) {
  forgetDescriptor(fd); // a descriptor handed out again was closed behind our back
  for (OpenRecord& r : openTable) {
    if (r.used) continue;
    r = OpenRecord{st.st_dev, st.st_ino, access, share, fd, 0, true};
    return true;
  }
  return false;
}
} // namespace

FileHandle fileOpen(const char* path, uint32_t access, uint32_t share, uint32_t creation,
                    uint32_t hint) {
  KVO_FAULT(Op::FileOpen, kNoFile);
  if (!path || !*path) return kNoFile;
  int flags = O_CLOEXEC;
  const bool rd = access & AccessRead, wr = access & AccessWrite;
  flags |= rd && wr ? O_RDWR : wr ? O_WRONLY : O_RDONLY;
  switch (creation) {
    case CreateNew:
      flags |= O_CREAT | O_EXCL;
      break;
    case CreateAlways:
      flags |= O_CREAT | O_TRUNC;
      break;
    case OpenAlways:
      flags |= O_CREAT;
      break;
    case TruncateExisting:
      flags |= O_TRUNC;
      break;
    default:
      break;
  }
  std::lock_guard<std::mutex> guard(openTableMutex);
  // The engine's own files: another user's link planted in their place is
  // not followed, and nothing is opened in a directory that is not private.
  if (const OwnDirectory* own = ownDirectoryOf(path)) {
    if (own->refused) return kNoFile;
    flags |= O_NOFOLLOW;
  }
  // Only regular files, existing or new: a FIFO or a device could block the
  // open or every read and write after it, and a directory holds no data. An
  // existing one is refused before it is opened; the open itself never waits
  // (O_NONBLOCK), and the flag is cleared once the file is known regular. An
  // existing file is tested against the sharing of its opens before the open
  // can truncate it.
  struct stat before;
  const bool existed = ::stat(path, &before) == 0;
  if (existed && (!S_ISREG(before.st_mode) || sharingRefuses(before, access, share)))
    return kNoFile;
  int fd;
  do fd = ::open(path, flags | O_NONBLOCK, 0644);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return kNoFile;
  struct stat st;
  const int status = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || status < 0 ||
      ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0 ||
      // A file made by this open, or one that replaced the file tested.
      ((!existed || before.st_dev != st.st_dev || before.st_ino != st.st_ino) &&
       sharingRefuses(st, access, share)) ||
      !addRecord(fd, st, access, share)) {
    ::close(fd);
    return kNoFile;
  }
  if (hint == HintSequential) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  if (hint == HintRandom) ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
  return fd;
}

int32_t fileRead(FileHandle f, void* buf, uint32_t bytes) {
  KVO_FAULT(Op::FileRead, -1);
  if (f < 0) return -1;
  uint32_t done = 0;
  while (done < bytes) {
    const ssize_t n = ::read(static_cast<int>(f), static_cast<char*>(buf) + done, bytes - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return done ? static_cast<int32_t>(done) : -1;
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  return static_cast<int32_t>(done);
}

int32_t fileWrite(FileHandle f, const void* buf, uint32_t bytes) {
  KVO_FAULT(Op::FileWrite, -1);
  if (f < 0) return -1;
  uint32_t done = 0;
  while (done < bytes) {
    const ssize_t n =
        ::write(static_cast<int>(f), static_cast<const char*>(buf) + done, bytes - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return done ? static_cast<int32_t>(done) : -1;
    done += static_cast<uint32_t>(n);
  }
  return static_cast<int32_t>(done);
}

int32_t fileWriteAt(FileHandle f, int64_t offset, const void* buf, uint32_t bytes) {
  KVO_FAULT(Op::FileWriteAt, -1);
  if (f < 0 || offset < 0) return -1;
  uint32_t done = 0;
  while (done < bytes) {
    const ssize_t n = ::pwrite(static_cast<int>(f), static_cast<const char*>(buf) + done,
                               bytes - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return done ? static_cast<int32_t>(done) : -1;
    done += static_cast<uint32_t>(n);
  }
  return static_cast<int32_t>(done);
}

int64_t fileSeek(FileHandle f, int64_t offset, SeekFrom from) {
  KVO_FAULT(Op::FileSeek, -1);
  if (f < 0) return -1;
  const int whence = from == SeekBegin ? SEEK_SET : from == SeekCurrent ? SEEK_CUR : SEEK_END;
  return ::lseek(static_cast<int>(f), offset, whence);
}

bool fileSetEnd(FileHandle f) {
  KVO_FAULT(Op::FileSetEnd, false);
  if (f < 0) return false;
  const off_t pos = ::lseek(static_cast<int>(f), 0, SEEK_CUR);
  return pos >= 0 && ::ftruncate(static_cast<int>(f), pos) == 0;
}

int64_t fileSize(FileHandle f) {
  KVO_FAULT(Op::FileSize, -1);
  if (f < 0) return -1;
  struct stat st;
  if (::fstat(static_cast<int>(f), &st) != 0) return -1;
  return st.st_size;
}

bool fileFlush(FileHandle f) {
  KVO_FAULT(Op::FileFlush, false);
  return f >= 0 && ::fsync(static_cast<int>(f)) == 0;
}

bool fileStartWriteBack(FileHandle f) {
  KVO_FAULT(Op::FileWriteBack, false);
  if (f < 0) return false;
  // Offset 0 and length 0: the whole file, of which only the pages not yet
  // under write-back are started.
  return ::sync_file_range(static_cast<int>(f), 0, 0, SYNC_FILE_RANGE_WRITE) == 0;
}

namespace {
// A close that fails still lets the descriptor go, as close(2) does after an
// I/O error, so a failed close leaks nothing.
bool closeFailed(FileHandle f) {
  if (f < 0) return false;
  std::lock_guard<std::mutex> guard(openTableMutex);
  forgetDescriptor(static_cast<int>(f));
  ::close(static_cast<int>(f));
  return false;
}
} // namespace

bool fileClose(FileHandle f) {
  KVO_FAULT(Op::FileClose, closeFailed(f));
  if (f < 0) return false;
  std::lock_guard<std::mutex> guard(openTableMutex);
  forgetDescriptor(static_cast<int>(f));
  return ::close(static_cast<int>(f)) == 0;
}

bool fileDelete(const char* path) {
  KVO_FAULT(Op::FileDelete, false);
  return path && ::unlink(path) == 0;
}

bool fileExists(const char* path) {
  struct stat st;
  return path && ::stat(path, &st) == 0;
}

bool fileMove(const char* from, const char* to) {
  KVO_FAULT(Op::FileMove, false);
  if (!from || !to) return false;
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without that kind of rename: a second name first, then the
  // first one goes, so an existing target is never replaced.
  if (::link(from, to) != 0) return false;
  if (::unlink(from) == 0) return true;
  ::unlink(to);
  return false;
}

// ---- mappings ---------------------------------------------------------------

bool mapFile(FileHandle f, bool writable, size_t size, Mapping* out) {
  *out = Mapping{};
  KVO_FAULT(Op::MapFile, false);
  if (f < 0) return false;
  struct stat st;
  if (::fstat(static_cast<int>(f), &st) != 0) return false;
  if (size == 0) size = static_cast<size_t>(st.st_size);
  if (size == 0) return false;
  if (writable && static_cast<size_t>(st.st_size) < size &&
      ::ftruncate(static_cast<int>(f), static_cast<off_t>(size)) != 0)
    return false;
  // A writable view is to be filled: the page cache is asked for large
  // pages, so that filling it faults once per large page instead of per
  // 4 KiB (a hint where the system lacks them).
  void* p = ::mmap(nullptr, size, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED,
                   static_cast<int>(f), 0);
  if (p == MAP_FAILED) return false;
  if (writable) ::madvise(p, size, MADV_HUGEPAGE);
  out->base = p;
  out->size = size;
  // The mapping holds its file's open (os: the record's index + 1).
  std::lock_guard<std::mutex> guard(openTableMutex);
  if (OpenRecord* r = recordOf(static_cast<int>(f))) {
    r->maps += 1;
    out->os = r - openTable + 1;
  }
  return true;
}

namespace {
// A failed unmap leaves the view mapped; the caller's handle is let go anyway,
// as it cannot be used again.
void forgetMapping(Mapping* m) { *m = Mapping{}; }
} // namespace

void unmapFile(Mapping* m) {
  KVO_FAULT(Op::UnmapFile, forgetMapping(m));
  if (m->base) ::munmap(m->base, m->size);
  if (m->os > 0 && m->os <= kOpenRecords) {
    std::lock_guard<std::mutex> guard(openTableMutex);
    OpenRecord& r = openTable[m->os - 1];
    r.maps -= 1;
    dropIfDone(r);
  }
  *m = Mapping{};
}

// ---- guarded runs ------------------------------------------------------------
// A SIGBUS or SIGSEGV raised inside guardedRun jumps back out of the function
// it runs; any other goes to the handler that was installed before ours. Runs
// nest: each keeps the jump of the one around it and puts it back.

namespace {
// Volatile: the store before the run must not be dropped as dead, since only
// the signal handler reads it.
thread_local sigjmp_buf* volatile guardJump = nullptr;
struct sigaction previousBus, previousSegv;
std::once_flag faultHandlersOnce;

void onFault(int sig, siginfo_t* info, void* ctx) {
  if (guardJump) siglongjmp(*guardJump, 1);
  const struct sigaction& previous = sig == SIGBUS ? previousBus : previousSegv;
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction) return previous.sa_sigaction(sig, info, ctx);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    return previous.sa_handler(sig);
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void installFaultHandlers() {
  struct sigaction sa {};
  sa.sa_sigaction = onFault;
  sa.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGBUS, &sa, &previousBus);
  ::sigaction(SIGSEGV, &sa, &previousSegv);
}

// The run itself, without the fault table (guardedCopy counts as its own
// operation).
bool runGuarded(void (*body)(void*), void* arg) {
  std::call_once(faultHandlersOnce, installFaultHandlers);
  sigjmp_buf* const outer = guardJump;
  sigjmp_buf jump;
  if (sigsetjmp(jump, 1) != 0) {
    guardJump = outer;
    return false;
  }
  guardJump = &jump;
  body(arg);
  guardJump = outer;
  return true;
}

struct CopyArgs {
  void* dst;
  const void* src;
  size_t bytes;
};
void copyBody(void* a) {
  const CopyArgs* c = static_cast<const CopyArgs*>(a);
  std::memcpy(c->dst, c->src, c->bytes);
}
} // namespace

bool guardedRun(void (*body)(void*), void* arg) {
  KVO_FAULT(Op::GuardedRun, false);
  return runGuarded(body, arg);
}

bool guardedCopy(void* dst, const void* src, size_t bytes) {
  KVO_FAULT(Op::GuardedCopy, false);
  CopyArgs args{dst, src, bytes};
  return runGuarded(copyBody, &args);
}

// ---- global memory ----------------------------------------------------------

void* globalAlloc(size_t bytes, bool /*moveable*/) {
  KVO_FAULT(Op::GlobalAlloc, nullptr);
  return std::calloc(1, bytes ? bytes : 1);
}

void globalFree(void* block) { std::free(block); }

// ---- threads ----------------------------------------------------------------
// A forced end cannot be made safely with POSIX (pthread_cancel does not stop a
// thread waiting for a mutex and does not mix with C++ unwinding): it is
// delivered at the thread's next sleep, which every loop of the engine's
// threads reaches, and ends the thread there.

namespace {
struct Thread {
  pthread_t id;
  ThreadMain body;
  void* arg;
  std::mutex m;
  std::condition_variable changed; // ended, or asked to end
  bool ended = false;
  bool terminate = false;
  bool wake = false; // a threadWake not yet taken by a sleep
  uint32_t exitCode = kStillActive;
  uint32_t terminateCode = 0;
};

thread_local Thread* currentThread = nullptr;

ThreadHandle handleOf(const Thread* t) { return reinterpret_cast<ThreadHandle>(t); }

void markEnded(Thread* t, uint32_t code) {
  kern::steppedLeave(handleOf(t));
  std::lock_guard<std::mutex> guard(t->m);
  if (!t->ended) {
    t->exitCode = code;
    t->ended = true;
  }
  t->changed.notify_all();
}

void* threadStart(void* p) {
  Thread* t = static_cast<Thread*>(p);
  currentThread = t;
  kern::steppedJoin(handleOf(t));
  markEnded(t, t->body(t->arg));
  return nullptr;
}
} // namespace

ThreadHandle threadCreate(ThreadMain body, void* arg, uint32_t* threadId) {
  KVO_FAULT(Op::ThreadCreate, 0);
  Thread* t = new (std::nothrow) Thread;
  if (!t) return 0;
  t->body = body;
  t->arg = arg;
  if (pthread_create(&t->id, nullptr, threadStart, t) != 0) {
    delete t;
    return 0;
  }
  static std::atomic<uint32_t> nextId{1};
  if (threadId) *threadId = nextId++;
  return reinterpret_cast<ThreadHandle>(t);
}

void threadSetNormalPriority(ThreadHandle) {}

bool threadWait(ThreadHandle h, uint32_t ms) {
  Thread* t = reinterpret_cast<Thread*>(h);
  if (!t) return true;
  std::unique_lock<std::mutex> lock(t->m);
  return t->changed.wait_for(lock, std::chrono::milliseconds(ms), [t] { return t->ended; });
}

uint32_t threadExitCode(ThreadHandle h) {
  Thread* t = reinterpret_cast<Thread*>(h);
  if (!t) return 0;
  std::lock_guard<std::mutex> guard(t->m);
  return t->exitCode;
}

void threadTerminate(ThreadHandle h, uint32_t exitCode) {
  Thread* t = reinterpret_cast<Thread*>(h);
  if (!t) return;
  {
    std::lock_guard<std::mutex> guard(t->m);
    t->terminate = true;
    t->terminateCode = exitCode;
    t->changed.notify_all();
  }
  threadWait(h, 200);
}

void threadClose(ThreadHandle h) {
  Thread* t = reinterpret_cast<Thread*>(h);
  if (!t) return;
  bool ended;
  {
    std::lock_guard<std::mutex> guard(t->m);
    ended = t->ended;
  }
  if (ended) {
    pthread_join(t->id, nullptr);
    delete t;
  } else {
    // Still running: let it go; its record must outlive it.
    pthread_detach(t->id);
  }
}

void threadExit(uint32_t exitCode) {
  if (currentThread) markEnded(currentThread, exitCode);
  pthread_exit(nullptr);
}

void threadWake(ThreadHandle h) {
  Thread* t = reinterpret_cast<Thread*>(h);
  if (!t) return;
  std::lock_guard<std::mutex> guard(t->m);
  t->wake = true;
  t->changed.notify_all();
}

// Sleeps of the engine's own threads end for a forced end and, when
// `wakeable`, at a wake; under the held stepped clock a wakeable sleep of more
// than 0 ms lasts until the next step instead of its time.
static void threadSleep(Thread* t, uint32_t ms, bool wakeable) {
  const bool held = wakeable && ms > 0 && kern::steppedSleepBegins(handleOf(t));
  std::unique_lock<std::mutex> lock(t->m);
  const auto ends = [t, wakeable] { return t->terminate || (wakeable && t->wake); };
  if (held)
    t->changed.wait(lock, ends);
  else
    t->changed.wait_for(lock, std::chrono::milliseconds(ms), ends);
  if (wakeable && ms > 0) {
    lock.unlock();
    kern::steppedSleepEnds(handleOf(t));
    lock.lock();
  }
  if (t->terminate) {
    const uint32_t code = t->terminateCode;
    lock.unlock();
    threadExit(code);
  }
  if (wakeable) t->wake = false;
}

// ---- locks ------------------------------------------------------------------

static_assert(sizeof(pthread_mutex_t) <= sizeof(Lock::storage));

void lockInit(Lock* l) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(reinterpret_cast<pthread_mutex_t*>(l->storage), &attr);
  pthread_mutexattr_destroy(&attr);
}
void lockEnter(Lock* l) { pthread_mutex_lock(reinterpret_cast<pthread_mutex_t*>(l->storage)); }
void lockLeave(Lock* l) { pthread_mutex_unlock(reinterpret_cast<pthread_mutex_t*>(l->storage)); }
void lockDelete(Lock* l) { pthread_mutex_destroy(reinterpret_cast<pthread_mutex_t*>(l->storage)); }

// ---- events -----------------------------------------------------------------

namespace {
struct Event {
  std::mutex m;
  pthread_cond_t cond;
  bool signalled;
  bool manualReset;
  int refs;
  char name[64];
};
std::mutex eventTableMutex;
Event* namedEvents[16];
} // namespace

EventHandle eventCreate(const char* name, bool manualReset, bool signalled) {
  KVO_FAULT(Op::EventCreate, 0);
  std::lock_guard<std::mutex> guard(eventTableMutex);
  if (name && *name) {
    for (Event* e : namedEvents) {
      if (e && std::strncmp(e->name, name, sizeof e->name) == 0) {
        ++e->refs;
        return reinterpret_cast<EventHandle>(e);
      }
    }
  }
  Event* e = new (std::nothrow) Event;
  if (!e) return 0;
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&e->cond, &attr);
  pthread_condattr_destroy(&attr);
  e->signalled = signalled;
  e->manualReset = manualReset;
  e->refs = 1;
  e->name[0] = 0;
  if (name && *name) {
    std::strncpy(e->name, name, sizeof e->name - 1);
    e->name[sizeof e->name - 1] = 0;
    for (Event*& slot : namedEvents) {
      if (!slot) {
        slot = e;
        break;
      }
    }
  }
  return reinterpret_cast<EventHandle>(e);
}

void eventSet(EventHandle h) {
  Event* e = reinterpret_cast<Event*>(h);
  if (!e) return;
  std::lock_guard<std::mutex> guard(e->m);
  e->signalled = true;
  pthread_cond_broadcast(&e->cond);
}

void eventReset(EventHandle h) {
  Event* e = reinterpret_cast<Event*>(h);
  if (!e) return;
  std::lock_guard<std::mutex> guard(e->m);
  e->signalled = false;
}

bool eventWait(EventHandle h, uint32_t ms) {
  Event* e = reinterpret_cast<Event*>(h);
  if (!e) return false;
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += ms / 1000;
  deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  std::unique_lock<std::mutex> lock(e->m);
  while (!e->signalled && ms > 0) {
    if (pthread_cond_timedwait(&e->cond, lock.mutex()->native_handle(), &deadline) == ETIMEDOUT)
      break;
  }
  const bool was = e->signalled;
  if (was && !e->manualReset) e->signalled = false;
  return was;
}

void eventClose(EventHandle h) {
  Event* e = reinterpret_cast<Event*>(h);
  if (!e) return;
  std::lock_guard<std::mutex> guard(eventTableMutex);
  if (--e->refs > 0) return;
  for (Event*& slot : namedEvents)
    if (slot == e) slot = nullptr;
  pthread_cond_destroy(&e->cond);
  delete e;
}

// ---- time -------------------------------------------------------------------

void sleepMs(uint32_t ms) {
  sim::failing(Op::Sleep); // counted only: a sleep cannot fail
  if (currentThread) {
    // A slowed sleep stands for a thread busy that long: a wake does not end it.
    const uint32_t slowed = sim::threadSleepMs();
    threadSleep(currentThread, slowed ? slowed : ms, slowed == 0);
    return;
  }
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

uint32_t tickMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                               static_cast<uint64_t>(ts.tv_nsec / 1000000));
}

void localTime(DateTime* out) {
  const time_t now = ::time(nullptr);
  tm t{};
  ::localtime_r(&now, &t);
  *out = DateTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

// ---- system facts -----------------------------------------------------------

void memoryStatus(MemoryStatus* out) {
  *out = MemoryStatus{};
  struct sysinfo si;
  if (sysinfo(&si) != 0) return;
  const uint64_t unit = si.mem_unit ? si.mem_unit : 1;
  out->totalPhys = si.totalram * unit;
  out->availPhys = (si.freeram + si.bufferram) * unit;
  out->totalPage = (si.totalram + si.totalswap) * unit;
  out->availPage = (si.freeram + si.bufferram + si.freeswap) * unit;
  out->totalVirtual = out->totalPage;
  out->availVirtual = out->availPage;
  out->loadPercent =
      out->totalPhys ? static_cast<uint32_t>(100 - out->availPhys * 100 / out->totalPhys) : 0;
}

bool diskFree(const char* path, uint64_t* freeBytes) {
  if (!path) return false;
  int64_t forced;
  if (sim::diskFreeOverride(path, &forced)) {
    sim::failing(Op::DiskFree); // counted; the overridden figure stands
    if (forced < 0) return false;
    *freeBytes = static_cast<uint64_t>(forced);
    return true;
  }
  KVO_FAULT(Op::DiskFree, false);
  // A file that does not exist yet: ask for the directory that will hold it.
  char dir[4096];
  std::strncpy(dir, path, sizeof dir - 1);
  dir[sizeof dir - 1] = 0;
  struct statvfs vfs;
  for (;;) {
    if (*dir && statvfs(dir, &vfs) == 0) break;
    char* slash = std::strrchr(dir, '/');
    if (!slash)
      return statvfs(".", &vfs) == 0 ? (*freeBytes = uint64_t(vfs.f_bavail) * vfs.f_frsize, true)
                                     : false;
    if (slash == dir) {
      dir[1] = 0;
    } else {
      *slash = 0;
    }
  }
  *freeBytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  return true;
}

namespace {

// A directory of this user's alone, `path` without its final '/': made with
// mode 0700, or one that exists as a directory (not a link) owned by this
// user and closed to group and others. A refusal says why on stderr.
bool privateDirectory(const char* path) {
  if (::mkdir(path, 0700) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "kvo32t2: cannot make the private directory %s: %s\n", path,
                 std::strerror(errno));
    return false;
  }
  struct stat st;
  if (::lstat(path, &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    std::fprintf(stderr,
                 "kvo32t2: %s is not a directory of this user's alone (%s, owner %u, mode %03o): "
                 "not used\n",
                 path, S_ISLNK(st.st_mode) ? "a link" : S_ISDIR(st.st_mode) ? "a directory" : "no directory",
                 static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode & 0777));
    return false;
  }
  return true;
}

// `dir` with a final '/' into buf (cap bytes); its length, 0 when it does not fit.
size_t withSeparator(const char* dir, char* buf, size_t cap) {
  size_t n = std::strlen(dir);
  const bool needSep = n == 0 || dir[n - 1] != '/';
  if (n + (needSep ? 1 : 0) >= cap) return 0;
  std::memcpy(buf, dir, n);
  if (needSep) buf[n++] = '/';
  buf[n] = 0;
  return n;
}

} // namespace

size_t tempDirectory(char* buf, size_t cap) {
  KVO_FAULT(Op::TempDir, 0);
  if (cap < 2) return 0;
  const char* env = std::getenv("TMPDIR");
  char own[512];
  if (env && *env) {
    std::snprintf(own, sizeof own, "%s", env);
  } else {
    // A directory of our own, never the shared one itself.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/')
      std::snprintf(own, sizeof own, "%s/kvo32t2", runtime);
    else
      std::snprintf(own, sizeof own, "/tmp/kvo32t2-%u", static_cast<unsigned>(::geteuid()));
    if (!privateDirectory(own)) return 0;
  }
  const size_t n = withSeparator(own, buf, cap);
  if (n) keepOwnDirectory(0, buf, false);
  return n;
}

bool makeDirectory(const char* path) {
  KVO_FAULT(Op::MakeDirectory, false);
  if (!path || !*path) return false;
  if (::mkdir(path, 0755) == 0) return true;
  struct stat st;
  return errno == EEXIST && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

char pathSeparator() { return '/'; }

const char* systemRoot() {
  static char root[512];
  const char* env = std::getenv("KVO_SYSTEM_ROOT");
  bool refused = false;
  if (!env || !*env || !withSeparator(env, root, sizeof root)) {
    char own[64];
    std::snprintf(own, sizeof own, "/var/tmp/kvo32t2-%u", static_cast<unsigned>(::geteuid()));
    refused = !privateDirectory(own);
    withSeparator(own, root, sizeof root);
  }
  keepOwnDirectory(1, root, refused);
  return root;
}

} // namespace plat
