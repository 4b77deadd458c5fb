// kvo: a host in a box over the engine's exported calls.
#include "kvo32t2.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

int waveCommand(int argc, char** argv);

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: kvo COMMAND ...\n"
               "  selfcheck   load the engine, start and end it, and report what it found\n"
               "  wave FILE [--columns N] [--png OUT.png]   waveform columns of a sound file\n");
  return 2;
}

bool fileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

int selfcheck() {
  std::printf("engine number   0x%08X\n", static_cast<unsigned>(ANummer()));
  std::printf("memory          %u bytes\n", static_cast<unsigned>(AMemory()));
  const int32_t status = AInit(0);
  std::printf("AInit           status 0x%04X%s\n", static_cast<unsigned>(status & 0xFFFF),
              status & 1 ? " (buffers could not be allocated)" : "");
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = tmp && *tmp ? tmp : "/tmp/";
  if (dir.back() != '/') dir += '/';
  const std::string probe = dir + "kvo32ra.tmp";
  const bool probeThere = fileExists(probe);
  std::printf("temporary files %s (%s)\n", dir.c_str(), probeThere ? "probe file present" : "probe file missing");
  const int32_t end = AEnd();
  const bool probeGone = !fileExists(probe);
  std::printf("AEnd            status 0x%04X, temporary files %s\n",
              static_cast<unsigned>(end & 0xFFFF), probeGone ? "removed" : "still there");
  const bool ok = (status & 1) == 0 && probeThere && probeGone;
  std::printf("%s\n", ok ? "self-check passed" : "self-check FAILED");
  return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  if (command == "selfcheck") return selfcheck();
  if (command == "wave") return waveCommand(argc - 2, argv + 2);
  std::fprintf(stderr, "kvo: unknown command '%s'\n", argv[1]);
  return usage();
}
