// The command line of every kvo command, parsed by CLI11: the same help, the
// same usage errors (exit 2), ranges checked before a value is taken, unknown
// options refused, `--` ending the options.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace kvotool {

// parseCommand's answer when the command goes on.
constexpr int kGoOn = -1;

// Parses `argv` (argv[0]: the command's name) into `app`, which the command
// has given its options and arguments; adds -h/--help (the command's help on
// stdout, exit 0) and -q/--quiet. Returns kGoOn, or the exit code after
// printing the help or the error and the usage line.
int parseCommand(CLI::App& app, int argc, char** argv);

// A whole number from lo to hi, checked before it is taken.
CLI::Validator whole(long lo, long hi);
// A number above `above` and at most `most`.
CLI::Validator decimal(double above, double most);

} // namespace kvotool
