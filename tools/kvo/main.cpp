// kvo: a host in a box over the engine's exported calls.
#include "kvo32t2.h"

#include "commands.h"
#include "options.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Declared ahead because the table below takes its address, while the body stands after the
// helpers it uses.
int selfcheck(int argc, char**);

// The commands; a new one is a line here and its function in commands.h.
const kvotool::Command commands[] = {
    {"selfcheck", selfcheck, "", "load the engine, start and end it, and report what it found", ""},
    {"export", kvotool::cmdExport, "ARRANGEMENT OUT [--speed HZ] [--type T] [-q]",
     "render the arrangement to a sound file (WAV, FLAC, Ogg Vorbis or AIFF)",
     "  OUT         .wav, .flac, .ogg or .aiff: the format by the extension; '-'\n"
     "              writes to standard output (WAV unless --type)\n"
     "  --speed HZ  the playback speed, 37800..50400 Hz (44100: normal); the file\n"
     "              holds the whole arrangement, longer or shorter by the speed\n"
     "  --type T    the format whatever the extension: wav, flac, ogg or aiff\n"
     "  -q          no progress bar and no notes\n"},
    {"play", kvotool::cmdPlay, "ARRANGEMENT [--out FILE] [--type T] [-q]",
     "play the arrangement through the sound device",
     "  --out FILE  write what the device plays into FILE instead (a sound file\n"
     "              as export writes it)\n"
     "  --type T    --out's format whatever its extension: wav, flac, ogg or aiff\n"
     "  -q          no progress bar and no notes\n"
     "  KVO_AUDIO names the sink (null, wav:PATH, pulse[:SINK], alsa[:DEVICE]);\n"
     "  unset, kvo takes the first of pulse, alsa and null that opens\n"},
    {"info", kvotool::cmdInfo, "FILE...", "each file's format, and what the engine will play of it",
     ""},
    {"wave", kvotool::cmdWave, "FILE [OUT.png|OUT.svg] [--png OUT] [--columns N]",
     "a sound's waveform: the engine's columns (AWelle), or a picture",
     "  without OUT.png: the minimum and maximum of N columns as AWelle computes\n"
     "      them (default 80)\n"
     "  OUT.png or OUT.svg: the waveform drawn N pixels wide (default 800), one\n"
     "      lane per channel of a stereo sound, with a time axis\n"
     "      in seconds and bars\n"},
    {"draw", kvotool::cmdDraw, "ARRANGEMENT OUT.png|OUT.svg [--width PX]",
     "the arrangement as a picture (PNG or SVG): its tracks, clips and time axis",
     "  --width PX  the picture's width, 300..20000 pixels (default 1000)\n"},
    {"loop", kvotool::cmdLoop,
     "{IN OUT | --play IN} [--pitch N | --tempo PCT] [--slider NAME=VALUE ...] [--type T] [-q]",
     "a sound as the processed loop: rendered into a mono sound file, or played until Ctrl-C",
     "  --pitch N       semitones up (-12..12), the tempo kept: the equal-tempered\n"
     "                  ratio; the grains' phase moves a pure tone up to 74 cents\n"
     "                  off it (measured at 440 Hz; it varies with the frequency)\n"
     "  --tempo PCT     the tempo in percent (33..1617), the pitch kept; a pure tone\n"
     "                  up to 84 cents off (50..200 measured at 440 Hz)\n"
     "  --slider K=V    an effect command: the sliders CutOff, Resonance, OverDrive,\n"
     "                  FilterVolume, EchoTime, FeedBack, EchoVolume, RobotColor,\n"
     "                  RobotVolume, Distortion1, Distortion2, SampleVolume (0..32767)\n"
     "                  and the switches FilterLed, EchoLed, DistortionLed, VolLed,\n"
     "                  RoboLed (0 or 1); or a parameter slot 19..36 by number\n"
     "  --play          play the loop through the sound device until Ctrl-C\n"
     "  --type T        OUT's format whatever its extension: wav, flac, ogg or aiff\n"
     "  -q              no progress bar and no notes\n"},
    {"drums", kvotool::cmdDrums,
     "{PATTERN OUT [--bars N] [--song B,B,...] | --play PATTERN} [--gain V] [--pitch N] "
     "[--reverse] [--cutoff V] [--resonance V] [--echo-time V] [--feedback V] [--distortion V] "
     "[--type T] [-q]",
     "a drum pattern (tools/kvo/DRUMS.md) on the drum machine: its drum stream rendered faster "
     "than real time, or played in time until Ctrl-C",
     "  --bars N        the render's length in bars (default: the pattern's, or to\n"
     "                  the end of its song)\n"
     "  --song B,B,...  the bars where sections start, instead of the file's song line\n"
     "  --play          play the pattern through the sound device until Ctrl-C\n"
     "  --gain V        every voice's gain, the DrumVolume slider -32767..32767\n"
     "                  (26214: as recorded; negative: inverted)\n"
     "  --pitch N       every voice transposed by N semitones (-12..12)\n"
     "  --reverse       every voice played backwards\n"
     "                  (a voice's gain=V, pitch=N and reverse in the pattern win)\n"
     "  --cutoff V, --resonance V\n"
     "                  the drum filter, on with either (0..32767)\n"
     "  --echo-time V, --feedback V\n"
     "                  the drum echo, on with either (0..32767)\n"
     "  --distortion V  the drum distortion, on (0..32767)\n"
     "  --type T        OUT's format whatever its extension: wav, flac, ogg or aiff\n"
     "  -q              no progress bar and no notes\n"},
    {"record", kvotool::cmdRecord, "OUT [--seconds N] [--count-in] [--over ARRANGEMENT] [--type T] [-q]",
     "record from the wave input into a mono sound file, alone or over an arrangement",
     "  --seconds N     stop after N seconds (default: Ctrl-C, or the arrangement's end)\n"
     "  --over ARR      play the arrangement while recording, the take in its time\n"
     "  --count-in      two bars of metronome click before the arrangement and the take\n"
     "  --type T        OUT's format whatever its extension: wav, flac, ogg or aiff\n"
     "  -q              no meter and no notes\n"
     "  KVO_WAVEIN names the input (pulse[:SOURCE], alsa[:DEVICE], file:PATH for a\n"
     "  16-bit mono 44100 Hz WAV, none); unset, the first of pulse and alsa that opens\n"},
    {"mixer", kvotool::cmdMixer, "[--wave V] [--mic V] [--select-mic]",
     "the mixer and its wave-out and microphone volumes (0..32768), read back after setting those given",
     "  --wave V        the wave-out volume\n"
     "  --mic V         the microphone's recording volume\n"
     "  --select-mic    choose the microphone as the recording source\n"
     "  KVO_MIXER names the mixer (pulse: the sound server's default sink and\n"
     "  source; alsa[:DEVICE]: the simple mixer of an ALSA control device, default\n"
     "  unnamed; model: the engine's own table); unset, the first of them that opens\n"},
    {"matrix", kvotool::cmdMatrix, "SAMPLE STEPS OUT [--bars N] [--short] [--type T] [-q]",
     "a sample struck on the play matrix's grid (tools/kvo/MATRIX.md), rendered as a mono loop",
     "  STEPS       one step per sixteenth, up to 64: '.' silent, 'x' the sample at\n"
     "              its pitch, '+N'/'-N' N semitones (0..12) up or down; '|' and\n"
     "              spaces only separate; @FILE reads the grid from FILE\n"
     "  --bars N    the loop's length, 1..4 bars (default: the bars the steps fill)\n"
     "  --short     each strike sounds for its own step only\n"
     "  --type T    OUT's format whatever its extension: wav, flac, ogg or aiff\n"
     "  -q          no notes\n"},
    {"studio", kvotool::cmdStudio, "[DIR] [--port N] [--open]",
     "the studio: a page in the browser to arrange, drum, loop, record, mix and export in DIR",
     "  DIR         the project folder (default: the current one); every file the\n"
     "              page reads or writes is in it\n"
     "  --port N    the port on 127.0.0.1 (default: any free one)\n"
     "  --open      open the printed address in the desktop's browser (xdg-open)\n"
     "  The address holds the page's token; Ctrl-C ends the studio.\n"},
};

// usage() prints this after the command list. The numbers are plain text, so a change to the exit
// constants the commands return has to be repeated here by hand.
const char* const kExitCodes =
    "Exit codes:\n"
    "  0    done\n"
    "  1    bad input: an arrangement or sound file that cannot be used\n"
    "  2    usage: the command line is wrong\n"
    "  3    no sound device could be opened\n"
    "  4    the output file cannot be created or written\n"
    "  5    the engine could not start, stalled, or left sound out\n"
    "  130  interrupted by Ctrl-C (SIGINT); 143 by SIGTERM, 129 by SIGHUP (the terminal\n"
    "       closed), 141 by SIGPIPE (standard output closed): the output is finished\n";

// Compares whole names, case included, so 'Play' and 'pla' find nothing. The pointer leads into
// the static table and stays valid for the whole run; a name not in the table gives null, which
// main turns into the unknown-command message.
const kvotool::Command* find(const std::string& name) {
  for (const kvotool::Command& c : commands)
    if (name == c.name) return &c;
  return nullptr;
}

// The caller picks stream and code together: stdout with 0 when help was asked for, stderr with
// ExitUsage when the command line was wrong. The code comes back unchanged so that main can return
// the call directly.
int usage(FILE* to, int code) {
  std::fprintf(to, "usage: kvo COMMAND ...   (kvo COMMAND --help tells more)\n");
  // The name is padded to ten characters, and the empty string on the second line is padded the
  // same way, so a summary starts two characters to the right of its usage.
  for (const kvotool::Command& c : commands)
    std::fprintf(to, "  %-10s %s\n  %-10s   %s\n", c.name, c.usage, "", c.summary);
  std::fprintf(to, "  --version  the engine library's version and this build\n\n%s\n%s", kExitCodes,
               kvotool::kArrangementHelp);
  return code;
}

int version() {
  // The engine number is read here without a call to AInit before it.
  std::printf("kvo %s (kvo32t2 library %s, engine number 0x%08X)\n", KVO32T2_VERSION_STRING,
              KVO32T2_VERSION_STRING, static_cast<unsigned>(ANummer()));
  // Each compiler branch has to supply exactly two strings, a name and a version, for the last two
  // %s of the format.
  std::printf("build: %s, %s %s, libsndfile, libsoxr, cairo\n", KVO_BUILD_TYPE,
#if defined(__clang__)
              "clang", __clang_version__
#else
              "gcc", __VERSION__
#endif
  );
  return 0;
}

bool fileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Takes the engine through one AInit and AEnd and judges it by the status bit and by a probe file,
// which has to exist between the two calls and be gone after the second. It prints each finding as
// it goes, so a failed run still shows how far things were in order.
int selfcheck(int argc, char** argv) {
  CLI::App app;
  if (const int code = kvotool::parseCommand(app, argc, argv); code != kvotool::kGoOn) return code;
  std::printf("engine number   0x%08X\n", static_cast<unsigned>(ANummer()));
  std::printf("memory          %u bytes\n", static_cast<unsigned>(AMemory()));
  const int32_t status = AInit(0);
  // Just the low 16 bits are printed, while the test for KVO_STATUS_NO_ENGINE looks at the whole
  // status.
  std::printf("AInit           status 0x%04X%s\n", static_cast<unsigned>(status & 0xFFFF),
              status & KVO_STATUS_NO_ENGINE ? " (buffers could not be allocated)" : "");
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. That also keeps the string non-empty, which back() on the
  // next line requires.
  std::string dir = tmp && *tmp ? tmp : "/tmp/";
  if (dir.back() != '/') dir += '/';
  const std::string probe = dir + "kvo32ra.tmp";
  // This has to be looked up before AEnd, since the check expects the file to be there just while
  // the engine runs.
  const bool probeThere = fileExists(probe);
  std::printf("temporary files %s (%s)\n", dir.c_str(),
              probeThere ? "probe file present" : "probe file missing");
  // Called even when AInit reported no engine, so the start is paired with an end on this path
  // too.
  const int32_t end = AEnd();
  const bool probeGone = !fileExists(probe);
  std::printf("AEnd            status 0x%04X, temporary files %s\n",
              static_cast<unsigned>(end & 0xFFFF), probeGone ? "removed" : "still there");
  // AEnd's own status is printed but does not count. A probe file that was never there makes
  // probeGone true, so probeThere is needed as well to tell a removed file from one that was not
  // created.
  const bool ok = (status & KVO_STATUS_NO_ENGINE) == 0 && probeThere && probeGone;
  std::printf("%s\n", ok ? "self-check passed" : "self-check FAILED");
  return ok ? 0 : kvotool::ExitEngine;
}

} // namespace

// Writes to stderr and returns ExitUsage, so a command can return the call itself. With an empty
// message just the usage line appears, and a name missing from the table leaves that line without
// its arguments.
int kvotool::usageError(const char* name, const std::string& message) {
  const Command* c = find(name);
  if (!message.empty()) std::fprintf(stderr, "kvo %s: %s\n", name, message.c_str());
  std::fprintf(stderr, "usage: kvo %s %s\n", name, c ? c->usage : "");
  return ExitUsage;
}

// The name in argv[0] must be in the table, because the handlers below read the entry without a
// null test; main passes on a name it has already found. The variables bound to the options are
// ready for use when the answer is kGoOn; with any other answer the command returns that code at
// once.
int kvotool::parseCommand(CLI::App& app, int argc, char** argv) {
  const Command* c = find(argv[0]);
  app.name(std::string("kvo ") + argv[0]);
  app.set_help_flag("-h,--help");
  // Added here for every command that parses through this function, so a command does not declare
  // -q itself but asks quiet() after parsing.
  app.add_flag_callback("-q,--quiet", [] { setQuiet(true); });
  // CallForHelp and ExtrasError both derive from CLI::ParseError, so their handlers have to stand
  // before the general one, or a request for help would end as a usage error.
  try {
    // CLI11 skips argv[0] as the program's name, which is why the command's name has to be in that
    // place.
    app.parse(argc, argv);
    return kGoOn;
  } catch (const CLI::CallForHelp&) {
    std::printf("usage: kvo %s %s\n%s.\n%s", c->name, c->usage, c->summary, c->help);
    return ExitDone;
  } catch (const CLI::ExtrasError&) {
    // The first word no option or argument took; after `--` it is an argument.
    const std::vector<std::string> extras = app.remaining();
    // The leading "--" is the separator and not the word to complain about. With the words "--"
    // and "-x" left over, ended is true, extras[1] is taken and "-x" is reported as an unexpected
    // argument; without the separator it would be an unknown option.
    const bool ended = !extras.empty() && extras.front() == "--";
    // The flag serves as the index, 0 or 1, and the size test keeps that index inside the vector
    // when "--" is the sole word left.
    const std::string extra = extras.size() > size_t(ended) ? extras[ended] : "";
    // A lone "-" is one character long and so counts as an argument, matching its use as the name
    // of standard output.
    const bool option = !ended && extra.size() > 1 && extra[0] == '-';
    return usageError(c->name,
                      (option ? "unknown option '" : "unexpected argument '") + extra + "'");
  } catch (const CLI::ParseError& e) {
    return usageError(c->name, e.what());
  }
}

// Both bounds are allowed values. The lambda holds copies of them and of the range text because
// CLI11 runs it during parsing, long after this call has returned.
CLI::Validator kvotool::whole(long lo, long hi) {
  const std::string range = std::to_string(lo) + " to " + std::to_string(hi);
  return CLI::Validator(
      [lo, hi, range](std::string& text) -> std::string {
        char* end = nullptr;
        // strtol reports overflow just through errno and never clears it, so a value left by an
        // earlier call would refuse a good number.
        errno = 0;
        const long v = std::strtol(text.c_str(), &end, 10);
        // The empty text needs its own test, since strtol then stops at the terminator and *end is
        // 0 as after a full number. A stop before the end refuses "12x", where *end is 'x'.
        if (text.empty() || *end || errno || v < lo || v > hi)
          return "needs a whole number from " + range + ", not '" + text + "'";
        // CLI11 takes an empty string as success and any other as the error message.
        return "";
      },
      "INT " + range);
}

// The lower bound itself is refused and the upper one accepted: with above 0 and most 2, "0" fails
// and "2" passes.
CLI::Validator kvotool::decimal(double above, double most) {
  char range[64];
  std::snprintf(range, sizeof range, "above %g, at most %g", above, most);
  return CLI::Validator(
      [above, most, what = std::string(range)](std::string& text) -> std::string {
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        // Written as a negated acceptance so that "nan", which strtod reads, is refused: its
        // comparisons are all false. An overflow such as "1e999" becomes infinity and fails
        // against a finite upper bound.
        if (text.empty() || *end || !(v > above && v <= most))
          return "needs a number " + what + ", not '" + text + "'";
        return "";
      },
      std::string("NUMBER ") + range);
}

// Help and version are answered before the table is searched, and an unknown command ends before
// the run directory is made. From there on a command has to return its code rather than exit, so
// that the directory's removal below is reached.
int main(int argc, char** argv) {
  if (argc < 2) return usage(stderr, kvotool::ExitUsage);
  const std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") return usage(stdout, 0);
  if (name == "--version" || name == "-V") return version();
  const kvotool::Command* command = find(name);
  if (!command) {
    std::fprintf(stderr, "kvo: unknown command '%s'\n", argv[1]);
    return usage(stderr, kvotool::ExitUsage);
  }
  kvotool::makeRunDirectory();
  // Shifting by one makes the command's name its argv[0], as parseCommand expects: "kvo info
  // a.wav" arrives as two words, "info" and "a.wav".
  const int code = command->run(argc - 1, argv + 1);
  kvotool::removeRunDirectory();
  return code;
}
