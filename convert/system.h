#pragma once

#include <string>
#include <vector>

namespace kro {

// What a program takes from the system it runs on, the same way on every system.

// Makes standard output and standard error pass bytes as they are (a script's CR LF reaches
// a file as it is, not as CR CR LF, and a message ends in "\n" on every system), and returns
// the program's arguments but its own name, as UTF-8. Windows hands the narrow `argv` over in
// the ANSI code page, where a name outside it is already lost, so there they come from the
// UTF-16 command line instead. Called once, as a command-line program starts.
std::vector<std::string> StartCommandLine(int argc, char* argv[]);

// The system's own words for why the call of its that has just failed did (errno, or Windows'
// last error), without a full stop or line break; empty where it gave none.
std::string LastSystemError();

}  // namespace kro
