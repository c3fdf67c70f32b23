// The iarmeval program without its main(): reads the command line, evaluates
// every line of every .DAT file given, prints a block per specimen and a
// summary per file, and writes the CSV, MagIC and SVG outputs asked for.
// Messages go to err as "FILE:LINE: error: ..." or "FILE:LINE: warning: ...".
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace iarmeval {

inline constexpr int exitOk = 0;
inline constexpr int exitNotEvaluated = 1;  // a line, a file or an output failed
inline constexpr int exitUsage = 2;         // the command line was refused

// The text of --help.
std::string helpText();

// Runs the program on args (without the program name). Returns the exit status.
int runIarmeval(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace iarmeval
