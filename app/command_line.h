// The program's command line. With no argument the game starts. --help (or -h) and --version
// answer on stdout and end the program before any window is made; anything else is a
// usage error: one line on stderr and exit code 2.
#pragma once

#include <string>
#include <vector>

// The arguments of a command line split as the C runtime splits WinMain's: spaces and tabs
// separate arguments outside double quotes; a quote starts or ends a quoted part; 2n
// backslashes before a quote are n backslashes, 2n + 1 are n and a literal quote; other
// backslashes are themselves.
std::vector<std::string> SplitCommandLine(const char* line);

enum class CommandLineAction { Play, ShowHelp, ShowVersion, UsageError };

struct CommandLineRequest {
  CommandLineAction action = CommandLineAction::Play;
  std::string error;  // for UsageError: the line to print, without its newline
};

// Every argument must be --help, -h or --version, else the first bad one is the error; of good
// ones, the first decides.
CommandLineRequest ParseCommandLine(const char* line);

// "Quarbo Ver. 0.00 (built <date> <time>)", the about box's version and build stamp.
std::string VersionLine();

// Runs what the command line asks for. Returns the exit code, or -1 when the game is to start.
int HandleCommandLine(const char* line);
