// The kvo tool's commands and what they share. Each command returns the
// process exit code.
#pragma once

#include "arrangement.h"

namespace kvotool {

// The exit codes, as `kvo --help` lists them.
enum Exit {
  ExitDone = 0,
  ExitBadInput = 1,   // an arrangement or sound file that cannot be used
  ExitUsage = 2,      // the command line is wrong
  ExitNoDevice = 3,   // no sound device could be opened
  ExitOutput = 4,     // the output file cannot be created or written
  ExitEngine = 5,     // the engine could not start, stalled, or left sound out
  ExitInterrupted = 128, // plus the signal: 130 for Ctrl-C (SIGINT), 143 for SIGTERM,
                         // 129 for SIGHUP, 141 for SIGPIPE
};

// A command of the table in main.cpp: `kvo NAME ARGS`, run with argv[0] the
// command's name; its parser (options.h) answers -h/--help with `usage` and
// `help` and takes -q/--quiet (see quiet()).
struct Command {
  const char* name;
  int (*run)(int argc, char** argv);
  const char* usage;   // "ARRANGEMENT OUT.wav [--speed HZ]"
  const char* summary; // one line for `kvo --help`
  const char* help;    // what `kvo NAME --help` adds
};

int cmdExport(int argc, char** argv);
int cmdPlay(int argc, char** argv);
int cmdInfo(int argc, char** argv);
int cmdWave(int argc, char** argv);
int cmdDraw(int argc, char** argv);
int cmdLoop(int argc, char** argv);
int cmdDrums(int argc, char** argv);
int cmdMatrix(int argc, char** argv);
int cmdRecord(int argc, char** argv);
int cmdMixer(int argc, char** argv);
int cmdStudio(int argc, char** argv);

// Prints "kvo NAME: MESSAGE" (when given) and "usage: kvo NAME USAGE" on
// stderr and returns ExitUsage: what a wrong command line gets.
int usageError(const char* name, const std::string& message = "");

// -q/--quiet: no progress bar and no notes, only warnings and errors.
bool quiet();
void setQuiet(bool q);

// SIGINT, SIGTERM, SIGHUP (the terminal closed) and SIGPIPE (standard output
// closed) set a flag the long loops look at; 0 until then.
void catchSignals();
int interruptSignal();
inline bool interrupted() { return interruptSignal() != 0; }

// Each run's own directory under TMPDIR (else /tmp), made before the command
// runs and set as the engine's TMPDIR, so that runs in parallel never meet in
// the engine's fixed temporary file names; removed with all it holds at the
// end. False (TMPDIR left as it was) when it cannot be made.
bool makeRunDirectory();
void removeRunDirectory();
// The run's directory with its trailing '/' (TMPDIR when none could be made).
std::string runDirectory();
// A file of the run's directory moved out of it into TMPDIR, where it stays;
// its new name (the old one when it cannot be moved).
std::string keepFile(const std::string& path);

// Reads the arrangement, checks the output file `out` (if not empty; see
// checkOutput) and examines the clip files, converting those the engine
// cannot play as they are (one line each says so); returns where the
// arrangement ends, or 0 after saying why on stderr with the exit code in
// `*exit` (`verb`: the command, which does that with it).
int32_t loadPlayable(const std::string& path, const char* verb, const std::string& out,
                     Arrangement* a, int* exit);

// AInit (status bit 0x01 is fatal), then placeClips. False with a message on
// stderr when the engine cannot start.
bool startEngine(const Arrangement& a, int32_t* status);

// The arrangement's placements, volumes and every clip queued (again after
// ARecTest, which resets the tracks).
void placeClips(const Arrangement& a);

// Each status bit in `status` that tells of trouble with the job, one line
// each on stderr after "kvo CMD: "; returns the exit code they call for
// (ExitDone when none).
int reportStatus(const char* cmd, int32_t status);

// An output file must not be the arrangement (`arrangement`, may be empty)
// or one of its clips, and its place must take a file: false with the reason
// on stderr (exit code in `*exit`).
bool checkOutput(const char* cmd, const std::string& out, const std::string& arrangement,
                 const Arrangement* a, int* exit);

// The loop's effect sliders and switches REffekt takes by name (loop_cmd.cpp).
extern const char* const kLoopSliders[17];

// A progress bar on stderr for `done` of `total` (units of `unitSeconds` of
// sound each), with the time elapsed, the time left and the speed in times
// real time; on a terminal and not quiet, else nothing.
void progress(const char* what, int64_t done, int64_t total, double unitSeconds);
// Ends a bar left part drawn, so that a message starts on a line of its own.
void progressEnd();

} // namespace kvotool
