// The command line as the system hands it to WinMain: the arguments after the program's
// name in one string, each one quoted where it needs it, so that the C runtime's rules
// split the string back into exactly the arguments that were given.
#pragma once

#include <string>

namespace platform {

// argv[1] .. argv[argc - 1], separated by single spaces. An argument that is empty or holds
// a space, tab, newline, vertical tab or double quote is put in double quotes; inside them a
// quote becomes \" and the backslashes just before a quote or before the closing quote are
// doubled.
std::string JoinCommandLine(int argc, char** argv);

}  // namespace platform
