// kvo: a host in a box over the engine's exported calls.
#include "kvo32t2.h"

#include "commands.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

int waveCommand(int argc, char** argv);

namespace {

int usage(FILE* to, int code) {
  std::fprintf(to,
               "usage: kvo COMMAND ...\n"
               "  selfcheck                               load the engine, start and end it,\n"
               "                                          and report what it found\n"
               "  export ARRANGEMENT OUT.wav [--speed HZ]  render the arrangement to a WAV file\n"
               "                                          (HZ 37800..50400, 44100 = normal speed)\n"
               "  play ARRANGEMENT [--out FILE.wav]       play it through the sound device\n"
               "                                          (KVO_AUDIO picks the sink; --out writes\n"
               "                                          what the device played)\n"
               "  info FILE...                            each file's length as the engine\n"
               "                                          measures it\n"
               "  wave FILE [--columns N] [--png OUT.png] waveform columns of a sound file\n"
               "  loop IN OUT.wav [--pitch N | --tempo PCT] [--slider NAME=VALUE ...]\n"
               "                                          render a sound as the processed loop\n"
               "                                          (semitones, tempo percent, effect\n"
               "                                          commands) to a mono WAV file\n"
               "  loop --play IN [...]                    play it as the loop until Ctrl-C\n\n%s",
               kvotool::kArrangementHelp);
  return code;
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
  if (argc < 2) return usage(stderr, 2);
  const std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") return usage(stdout, 0);
  if (command == "selfcheck") return selfcheck();
  if (command == "export") return kvotool::cmdExport(argc - 2, argv + 2);
  if (command == "play") return kvotool::cmdPlay(argc - 2, argv + 2);
  if (command == "info") return kvotool::cmdInfo(argc - 2, argv + 2);
  if (command == "wave") return waveCommand(argc - 2, argv + 2);
  if (command == "loop") return kvotool::cmdLoop(argc - 2, argv + 2);
  std::fprintf(stderr, "kvo: unknown command '%s'\n", argv[1]);
  return usage(stderr, 2);
}
