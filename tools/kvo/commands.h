// The kvo tool's commands; each returns the process exit code.
#pragma once

#include "arrangement.h"

namespace kvotool {

int cmdExport(int argc, char** argv);
int cmdPlay(int argc, char** argv);
int cmdInfo(int argc, char** argv);
int cmdLoop(int argc, char** argv);

// Reads the arrangement and checks its clip files; returns where it ends, or 0
// after saying why on stderr (`verb`: what the command does with it).
int32_t loadPlayable(const std::string& path, const char* verb, Arrangement* a);
// AInit (status bit 0x01 is fatal), placements, volumes and every clip queued.
// False with a message on stderr when the engine cannot start.
bool startEngine(const Arrangement& a);
// A progress bar on stderr for `done` of `total`.
void progress(const char* what, int64_t done, int64_t total);

} // namespace kvotool
